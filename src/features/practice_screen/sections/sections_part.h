#pragma once
// The saved sections: saving the A/B range as a section, editing, renaming, deleting and
// jumping to one, and keeping the current section's bounds and speed.
class PracticeScreenState;

class SectionsPart {
 public:
  explicit SectionsPart(PracticeScreenState &screen) : screen_(screen) {}
  SectionsPart(const SectionsPart &) = delete;
  SectionsPart &operator=(const SectionsPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

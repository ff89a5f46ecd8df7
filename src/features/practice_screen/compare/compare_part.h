#pragma once
// The side-by-side comparison: the right player, its source, offset, sound and soft sync.
class PracticeScreenState;

class ComparePart {
 public:
  explicit ComparePart(PracticeScreenState &screen) : screen_(screen) {}
  ComparePart(const ComparePart &) = delete;
  ComparePart &operator=(const ComparePart &) = delete;

 private:
  PracticeScreenState &screen_;
};

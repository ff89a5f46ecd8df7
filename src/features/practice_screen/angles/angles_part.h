#pragma once
// Camera angles and zoom: adding an angle, switching the reference to it, its focus.
class PracticeScreenState;

class AnglesPart {
 public:
  explicit AnglesPart(PracticeScreenState &screen) : screen_(screen) {}
  AnglesPart(const AnglesPart &) = delete;
  AnglesPart &operator=(const AnglesPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

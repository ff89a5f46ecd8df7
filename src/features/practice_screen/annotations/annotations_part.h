#pragma once
// The annotations panel: opening it and storing its list with the other sources' notes.
class PracticeScreenState;

class AnnotationsPart {
 public:
  explicit AnnotationsPart(PracticeScreenState &screen) : screen_(screen) {}
  AnnotationsPart(const AnnotationsPart &) = delete;
  AnnotationsPart &operator=(const AnnotationsPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

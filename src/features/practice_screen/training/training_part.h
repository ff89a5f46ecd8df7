#pragma once
// The training run through the plan's sections and the progress marks.
class PracticeScreenState;

class TrainingPart {
 public:
  explicit TrainingPart(PracticeScreenState &screen) : screen_(screen) {}
  TrainingPart(const TrainingPart &) = delete;
  TrainingPart &operator=(const TrainingPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

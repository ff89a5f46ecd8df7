#pragma once
// Beats and eight-counts: the live count, count 1, BPM, the beats file and the beat cues.
class PracticeScreenState;

class BeatsPart {
 public:
  explicit BeatsPart(PracticeScreenState &screen) : screen_(screen) {}
  BeatsPart(const BeatsPart &) = delete;
  BeatsPart &operator=(const BeatsPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

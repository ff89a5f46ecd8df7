#pragma once
// The transport: play with its preparation countdown, pause, speed, A/B marks, scrubbing,
// frame steps, the tick with the jump back to A, the status line and the progress save.
class PracticeScreenState;

class TransportPart {
 public:
  explicit TransportPart(PracticeScreenState &screen) : screen_(screen) {}
  TransportPart(const TransportPart &) = delete;
  TransportPart &operator=(const TransportPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

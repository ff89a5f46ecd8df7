#pragma once
// Follow recording: the camera, the countdown, recording, saving the take, review and the
// take history.
class PracticeScreenState;

class FollowPart {
 public:
  explicit FollowPart(PracticeScreenState &screen) : screen_(screen) {}
  FollowPart(const FollowPart &) = delete;
  FollowPart &operator=(const FollowPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

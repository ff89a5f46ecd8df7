#pragma once
// The ghost overlay: a take laid translucent over the reference, its offset and soft sync.
class PracticeScreenState;

class GhostPart {
 public:
  explicit GhostPart(PracticeScreenState &screen) : screen_(screen) {}
  GhostPart(const GhostPart &) = delete;
  GhostPart &operator=(const GhostPart &) = delete;

 private:
  PracticeScreenState &screen_;
};

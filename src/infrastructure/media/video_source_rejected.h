#pragma once
#include "core/state_error.h"

// Raised when the video playback component cannot open a source. The player
// adapter and the compatible-video cache catch it by kind and convert the file.
class VideoSourceRejected : public StateError {
 public:
  using StateError::StateError;
};

#pragma once
#include <QString>

#include "core/state_error.h"

// The platform player cannot open a source; the player adapter answers it with
// a converted copy.
class VideoSourceRejected : public StateError {
 public:
  explicit VideoSourceRejected(const QString &message) : StateError(message) {}
};

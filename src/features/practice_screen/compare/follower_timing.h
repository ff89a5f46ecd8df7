#pragma once
// Where a follower player (the comparison or the ghost) belongs for a reference position,
// and how fast it runs. With a take the take's own time mapping is used with the screen's
// offset in place of the stored one; without a take the offset simply shifts the clip.
#include <chrono>
#include <optional>

#include "core/records/practice_take.h"

std::chrono::milliseconds followerPosition(const std::optional<PracticeTake> &take, double offsetSec,
                                           std::chrono::milliseconds reference);
// The reference speed divided by the take's recorded speed (by 1 without a take).
double followerSpeed(double referenceSpeed, const std::optional<PracticeTake> &take);

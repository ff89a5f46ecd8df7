#pragma once
// The playback speeds a player takes. The practice screen offers 25 % to 125 %;
// the comparison and ghost players run at that speed divided by a take's own
// (also one the screen offered), so every player stays within 0.2x to 5x.
inline constexpr double kSlowestScreenSpeed = 0.25;
inline constexpr double kFastestScreenSpeed = 1.25;
inline constexpr double kSlowestPlaybackSpeed = kSlowestScreenSpeed / kFastestScreenSpeed;
inline constexpr double kFastestPlaybackSpeed = kFastestScreenSpeed / kSlowestScreenSpeed;

// Throws StateError for 0, negative, NaN, infinite and out-of-range speeds.
void checkPlaybackSpeed(double speed);

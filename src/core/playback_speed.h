#pragma once
// The playback speeds a player takes. The practice screen offers 25 % to 125 %;
// the comparison and ghost players run at that speed divided by a take's own
// (also one the screen offered), so every player stays within 0.2x to 5x.
inline constexpr double kSlowestScreenSpeed = 0.25;
inline constexpr double kFastestScreenSpeed = 1.25;
inline constexpr double kSlowestPlaybackSpeed = kSlowestScreenSpeed / kFastestScreenSpeed;
inline constexpr double kFastestPlaybackSpeed = kFastestScreenSpeed / kSlowestScreenSpeed;

// The one rule for every speed handed to a player, stored ones included: false for 0,
// negative, NaN, infinite and out-of-range speeds.
bool isPlaybackSpeed(double speed);
// The speed when a player takes it, else normal speed (1.0).
double playbackSpeedOrNormal(double speed);
// Throws StateError unless isPlaybackSpeed.
void checkPlaybackSpeed(double speed);

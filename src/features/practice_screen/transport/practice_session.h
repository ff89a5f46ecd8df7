#pragma once
// The state of one practice run: mode, loop, A/B marks, active section, mirror and
// the last sampled position and speed. Immutable; every change is a copy.
#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

// The stage of the practice screen branches on the index.
enum class PracticeMode { solo = 0, compare = 1, follow = 2 };

// Stored by name in the pack; nothing depends on the numeric order.
enum class PracticeLoopMode { none, ab, eightCount };

// "none", "ab" or "eightCount".
QString practiceLoopModeName(PracticeLoopMode mode);

class PracticeSession {
 public:
  PracticeSession() = default;
  PracticeSession(PracticeMode mode, PracticeLoopMode loopMode, std::optional<std::int64_t> startMs,
                  std::optional<std::int64_t> endMs, std::optional<QString> slotId, bool mirrored,
                  std::int64_t positionMs, double speed);

  // A value not given keeps the field; a clear flag empties its field whatever value is given.
  struct Changes {
    std::optional<PracticeMode> mode{};
    std::optional<PracticeLoopMode> loopMode{};
    std::optional<std::int64_t> startMs{};
    std::optional<std::int64_t> endMs{};
    std::optional<QString> slotId{};
    std::optional<bool> mirrored{};
    std::optional<std::int64_t> positionMs{};
    std::optional<double> speed{};
    bool clearStart = false;
    bool clearEnd = false;
    bool clearSlot = false;
  };
  PracticeSession copyWith(const Changes &changes) const;

  // (startMs, endMs) while a loop is on and 0 <= startMs < endMs.
  std::optional<std::pair<std::int64_t, std::int64_t>> loopRange() const;

  PracticeMode mode() const { return mode_; }
  PracticeLoopMode loopMode() const { return loopMode_; }
  std::optional<std::int64_t> startMs() const { return startMs_; }
  std::optional<std::int64_t> endMs() const { return endMs_; }
  const std::optional<QString> &slotId() const { return slotId_; }
  bool mirrored() const { return mirrored_; }
  std::int64_t positionMs() const { return positionMs_; }
  double speed() const { return speed_; }

  bool operator==(const PracticeSession &) const = default;

 private:
  PracticeMode mode_ = PracticeMode::solo;
  PracticeLoopMode loopMode_ = PracticeLoopMode::none;
  std::optional<std::int64_t> startMs_;
  std::optional<std::int64_t> endMs_;
  std::optional<QString> slotId_;
  bool mirrored_ = false;
  std::int64_t positionMs_ = 0;
  double speed_ = 1.0;
};

/*
 * Implements the practice session as a plain value: copyWith() derives a changed session from an
 * existing one, and loopRange() decides whether the stored marks form a playable loop.
 */
#include "features/practice_screen/transport/practice_session.h"

QString practiceLoopModeName(PracticeLoopMode mode) {
  switch (mode) {
    case PracticeLoopMode::none:
      return QStringLiteral("none");
    case PracticeLoopMode::ab:
      return QStringLiteral("ab");
    case PracticeLoopMode::eightCount:
      return QStringLiteral("eightCount");
  }
  // Reached just for a value outside the listed modes, which then counts as no loop.
  return QStringLiteral("none");
}

PracticeSession::PracticeSession(PracticeMode mode, PracticeLoopMode loopMode, std::optional<std::int64_t> startMs,
                                 std::optional<std::int64_t> endMs, std::optional<QString> slotId, bool mirrored,
                                 std::int64_t positionMs, double speed)
    : mode_(mode),
      loopMode_(loopMode),
      startMs_(startMs),
      endMs_(endMs),
      slotId_(std::move(slotId)),
      mirrored_(mirrored),
      positionMs_(positionMs),
      speed_(speed) {}

PracticeSession PracticeSession::copyWith(const Changes &c) const {
  PracticeSession next = *this;
  if (c.mode) next.mode_ = *c.mode;
  if (c.loopMode) next.loopMode_ = *c.loopMode;
  if (c.startMs) next.startMs_ = c.startMs;
  if (c.endMs) next.endMs_ = c.endMs;
  if (c.slotId) next.slotId_ = c.slotId;
  if (c.mirrored) next.mirrored_ = *c.mirrored;
  if (c.positionMs) next.positionMs_ = *c.positionMs;
  if (c.speed) next.speed_ = *c.speed;
  // An empty optional already means "keep", so emptying a field needs its own flag. The flags run
  // last: startMs = 500 together with clearStart ends up empty.
  if (c.clearStart) next.startMs_.reset();
  if (c.clearEnd) next.endMs_.reset();
  if (c.clearSlot) next.slotId_.reset();
  return next;
}

std::optional<std::pair<std::int64_t, std::int64_t>> PracticeSession::loopRange() const {
  // Marks 2000 and 6000 give (2000, 6000) while a loop mode is set; 2000 and 2000 give nothing.
  // The marks themselves stay stored.
  if (loopMode_ == PracticeLoopMode::none || !startMs_ || !endMs_ || *startMs_ < 0 || *startMs_ >= *endMs_) {
    return std::nullopt;
  }
  return std::make_pair(*startMs_, *endMs_);
}

/*
 * Holds the session edits of the practice screen as whole-value swaps: an edit builds a modified
 * copy with copyWith and hands it to replace(), which stores it and signals the listeners. The
 * playback sample takes a separate, silent path, because it is written over and over during
 * playback. Marking keeps A before B by dropping or refusing marks that would break the order, and
 * the loop-return query reads the resulting range without changing anything.
 */
#include "features/practice_screen/transport/practice_view_model.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/playback_speed.h"
#include "core/records/dance_pack.h"

PracticeViewModel::PracticeViewModel(PracticeSession initial, QObject *parent)
    : QObject(parent), current_(std::move(initial)) {}

// The new session is stored before the signal, so a listener that reads current() in its slot
// already sees it.
void PracticeViewModel::replace(PracticeSession next) {
  current_ = std::move(next);
  emit changed();
}

void PracticeViewModel::restore(const PracticeSession &session) { replace(session); }

void PracticeViewModel::restoreFromPack(const DancePack &pack, bool resume) {
  const QList<PracticeSlot> &sections = pack.practiceSlots();
  const PracticeSlot *slot = nullptr;
  for (const PracticeSlot &candidate : sections) {
    // A stored section id that matches no section leaves slot null, and the first section is taken
    // instead; a pack without sections gives no marks at all.
    if (pack.lastSlotId() && candidate.id() == *pack.lastSlotId()) {
      slot = &candidate;
      break;
    }
  }
  if (slot == nullptr && !sections.isEmpty()) {
    slot = &sections.first();
  }

  PracticeLoopMode loopMode = PracticeLoopMode::none;
  // A = 4000 and B = 8000 can loop; A = B, a negative A or a missing mark forces the mode to none,
  // though the marks themselves are still restored below.
  const bool ordered = slot != nullptr && slot->aMs() && slot->bMs() && *slot->aMs() >= 0 && *slot->aMs() < *slot->bMs();
  if (ordered && pack.lastLoopMode() != QStringLiteral("none")) {
    loopMode = pack.lastLoopMode() == QStringLiteral("eightCount") ? PracticeLoopMode::eightCount : PracticeLoopMode::ab;
  }
  const std::int64_t positionMs = resume && pack.lastPositionMs() >= 1 ? pack.lastPositionMs() : 0;
  const double speed = resume ? playbackSpeedOrNormal(pack.lastSpeed()) : 1.0;

  replace(PracticeSession(PracticeMode::solo, loopMode, slot ? slot->aMs() : std::nullopt,
                          slot ? slot->bMs() : std::nullopt,
                          slot ? std::optional<QString>(slot->id()) : std::nullopt, pack.mirrorDefault(), positionMs,
                          speed));
}

void PracticeViewModel::setMode(PracticeMode mode) { replace(current_.copyWith({.mode = mode})); }

void PracticeViewModel::setMirror(bool mirrored) { replace(current_.copyWith({.mirrored = mirrored})); }

void PracticeViewModel::setLoop(PracticeLoopMode mode, bool enabled) {
  if (enabled) {
    replace(current_.copyWith({.loopMode = mode}));
  } else if (current_.loopMode() == mode) {
    replace(current_.copyWith({.loopMode = PracticeLoopMode::none}));
  }
}

void PracticeViewModel::setStart(std::optional<std::int64_t> ms) {
  // The clear flag is set exactly when ms is empty, which tells removing the mark apart from an
  // edit that leaves it out.
  replace(current_.copyWith({.startMs = ms, .clearStart = !ms}));
}

void PracticeViewModel::setEnd(std::optional<std::int64_t> ms) {
  replace(current_.copyWith({.endMs = ms, .clearEnd = !ms}));
}

void PracticeViewModel::setSlot(std::optional<QString> slotId) {
  // Read before slotId is moved from in the next statement.
  const bool clear = !slotId;
  replace(current_.copyWith({.slotId = std::move(slotId), .clearSlot = clear}));
}

void PracticeViewModel::markStart(std::int64_t p) {
  if (p < 0) {
    throw std::invalid_argument("Invalid argument: " + std::to_string(p));
  }
  const std::optional<std::int64_t> end = current_.endMs();
  // With B at 8000, marking A at 9000 drops B and ends the loop, while marking A at 6000 keeps B
  // and turns the A/B loop on.
  if (end && p >= *end) {
    replace(current_.copyWith({.loopMode = PracticeLoopMode::none, .startMs = p, .clearEnd = true}));
  } else if (!end) {
    replace(current_.copyWith({.loopMode = PracticeLoopMode::none, .startMs = p}));
  } else {
    replace(current_.copyWith({.loopMode = PracticeLoopMode::ab, .startMs = p}));
  }
}

void PracticeViewModel::markEnd(std::int64_t p) {
  const std::optional<std::int64_t> start = current_.startMs();
  if (!start || *start >= p) {
    throw std::invalid_argument("B must follow A");
  }
  replace(current_.copyWith({.loopMode = PracticeLoopMode::ab, .endMs = p}));
}

void PracticeViewModel::clearLoop() {
  replace(current_.copyWith({.loopMode = PracticeLoopMode::none, .clearStart = true, .clearEnd = true}));
}

void PracticeViewModel::enableEightCount(std::int64_t startMs, std::int64_t endMs) {
  if (startMs < 0 || startMs >= endMs) {
    throw std::invalid_argument("Invalid eight-count range");
  }
  replace(current_.copyWith({.loopMode = PracticeLoopMode::eightCount, .startMs = startMs, .endMs = endMs}));
}

std::optional<std::int64_t> PracticeViewModel::loopSeekTarget(bool active, std::int64_t positionMs) const {
  const auto range = current_.loopRange();
  // Reaching B exactly already counts: for 4000 to 8000, position 8000 returns 4000 and 7999
  // returns nothing.
  if (range && active && positionMs >= range->second) {
    return range->first;
  }
  return std::nullopt;
}

void PracticeViewModel::updatePlayback(std::int64_t positionMs, double speed) {
  current_ = current_.copyWith({.positionMs = positionMs, .speed = speed});
}

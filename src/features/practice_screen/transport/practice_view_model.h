#pragma once
// Holds the practice screen's current PracticeSession and tells its listeners of
// every change (except the playback sample of the tick). The rules for marking A
// and B, the eight-count window and the loop-return target live here.
#include <cstdint>
#include <optional>

#include <QObject>

#include "features/practice_screen/transport/practice_session.h"

class DancePack;

class PracticeViewModel : public QObject {
  Q_OBJECT

 public:
  explicit PracticeViewModel(PracticeSession initial = {}, QObject *parent = nullptr);

  const PracticeSession &current() const { return current_; }

  void restore(const PracticeSession &session);
  // The pack's last section (or its first) with its marks and loop mode, the
  // pack's mirror default, and with resume its last position and speed (normal speed
  // when no player takes the stored one).
  void restoreFromPack(const DancePack &pack, bool resume);
  void setMode(PracticeMode mode);
  void setMirror(bool mirrored);
  // Disabling a loop mode that is not the current one changes nothing.
  void setLoop(PracticeLoopMode mode, bool enabled);
  void setStart(std::optional<std::int64_t> ms);
  void setEnd(std::optional<std::int64_t> ms);
  void setSlot(std::optional<QString> slotId);
  // std::invalid_argument for a negative position.
  void markStart(std::int64_t positionMs);
  // std::invalid_argument "B must follow A" unless A is set and before the position.
  void markEnd(std::int64_t positionMs);
  void clearLoop();
  // std::invalid_argument "Invalid eight-count range" unless 0 <= startMs < endMs.
  void enableEightCount(std::int64_t startMs, std::int64_t endMs);
  // A, when a loop range is set, looping is active and the position reached B.
  std::optional<std::int64_t> loopSeekTarget(bool active, std::int64_t positionMs) const;
  // Replaces the sampled position and speed without telling the listeners.
  void updatePlayback(std::int64_t positionMs, double speed);

 signals:
  void changed();

 private:
  void replace(PracticeSession next);

  PracticeSession current_;
};

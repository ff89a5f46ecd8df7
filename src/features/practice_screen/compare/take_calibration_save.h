#pragma once
// A follower's calibration save (the comparison's or the ghost's): restarted on every
// change, it writes after 400 ms only the fields its follower owns onto the take as the
// repository holds it at the moment of the write, so a save of one follower never puts
// back an older value of the other's.
#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>
#include <QString>

#include "core/records/practice_take.h"
#include "features/recording/take_repository.h"

class PracticeScreenState;
class PracticeTimer;

class TakeCalibrationSave {
 public:
  // The id prefix of the ghost's stand-in for a recording without a stored take; such a
  // take is never saved.
  static inline const QString kPlaceholderPrefix = QStringLiteral("ghost_ephemeral_");

  // `held` is the follower's take, replaced by the stored one after a write; `change` gives
  // the write of the follower's fields as they are when the write starts.
  TakeCalibrationSave(PracticeScreenState &screen, std::optional<PracticeTake> &held,
                      std::function<TakeRepository::TakeChange()> change);
  ~TakeCalibrationSave();
  TakeCalibrationSave(const TakeCalibrationSave &) = delete;
  TakeCalibrationSave &operator=(const TakeCalibrationSave &) = delete;

  // Restarts the wait.
  void schedule();
  // A change waits for its save.
  bool pending() const;
  void cancel();
  // Starts the save now without awaiting it.
  void persist();
  QCoro::Task<void> persistNow();
  // The screen goes away: a waiting change is saved now, and no wait is left.
  void flush();

 private:
  PracticeScreenState &screen_;
  std::optional<PracticeTake> &held_;
  std::function<TakeRepository::TakeChange()> change_;
  std::unique_ptr<PracticeTimer> timer_;
};

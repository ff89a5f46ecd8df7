/*
 * Holds back a follower's calibration write until changes pause, then hands it to the take
 * repository. schedule() starts a timer that runs persist(); persist() cancels the wait and
 * detaches persistNow(), which does the write and reloads the take list. The held take is shared
 * by reference with its owner, so it can change while a write is awaited. flush() must run before
 * the screen goes, or a waiting change is not written.
 */
#include "features/practice_screen/compare/take_calibration_save.h"

#include "features/practice_screen/follow/follow_part.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

namespace {

constexpr milliseconds kCalibrationDelay = 400ms;

}  // namespace

TakeCalibrationSave::TakeCalibrationSave(PracticeScreenState &screen, std::optional<PracticeTake> &held,
                                         std::function<TakeRepository::TakeChange()> change)
    : screen_(screen), held_(held), change_(std::move(change)) {}

// Defaulted here because the header only forward-declares PracticeTimer, and its unique_ptr needs
// the complete type for destruction.
TakeCalibrationSave::~TakeCalibrationSave() = default;

void TakeCalibrationSave::schedule() {
  if (!screen_.mounted_) return;
  timer_ = screen_.timers_->start(kCalibrationDelay, [this, life = screen_.life()] {
    if (life.gone()) return;
    persist();
  });
}

bool TakeCalibrationSave::pending() const { return timer_ && timer_->pending(); }

void TakeCalibrationSave::cancel() {
  if (timer_) timer_->cancel();
}

void TakeCalibrationSave::persist() {
  cancel();
  runDetached(persistNow(), "saving the take calibration");
}

void TakeCalibrationSave::flush() {
  if (pending()) persist();
  // persist() cancels the timer but keeps the object; this drops it as well.
  timer_.reset();
}

QCoro::Task<void> TakeCalibrationSave::persistNow() {
  const auto life = screen_.life();
  TakeRepository *repository = screen_.followPart().takeRepository();
  // A copy, so the id stays the same across the wait even when the owner replaces or clears held_.
  const std::optional<PracticeTake> take = held_;
  if (!repository || !take || take->id().startsWith(kPlaceholderPrefix)) co_return;
  const TakeRepository::TakeChange change = change_();
  try {
    auto updating = repository->updateWith(take->id(), change);
    const PracticeTake stored = co_await updating;
    if (life.destroyed()) co_return;
    // Another take may have been opened during the write; its id differs, and it must not be
    // overwritten by this result.
    if (held_ && held_->id() == stored.id()) held_ = stored;
    auto loading = screen_.followPart().loadTakes();
    co_await loading;
  } catch (...) {
    logFailure("saving the take calibration", std::current_exception());
  }
}

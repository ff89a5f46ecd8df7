// Camera angles: adding an angle video, switching the reference to it at the same moment,
// and the zoom focus stored per angle.
#include "core/ports/video_picker.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/practice_screen_state.h"

using std::chrono::milliseconds;
using namespace practice_screen_internal;

namespace {

// Focus is keyed by the active angle's id, or by "primary" when the main video is active.
QString focusKey(const DancePack &pack) { return pack.activeAngleId().value_or(QStringLiteral("primary")); }

}  // namespace

// Picks a file, has the repository attach it to the pack and takes over the pack it returns. No
// player is touched.
QCoro::Task<void> PracticeScreenState::pickAngle(QString label) {
  const Life life = this->life();
  try {
    if (!mounted_ || !pack_ || !packRepository_ || !deps_.picker) co_return;
    std::shared_ptr<VideoPicker> picker = deps_.picker;
    auto picking = picker->pickPracticeVideo(std::nullopt);
    const std::optional<QString> picked = co_await picking;
    // Conditions are tested again after the picker closes, as the screen may have gone or lost its
    // repository meanwhile.
    if (life.gone() || !picked || !packRepository_) co_return;
    auto attaching = packRepository_->attachAngle(label, packId_, *picked);
    DancePack stored = co_await attaching;
    if (life.gone()) co_return;
    pack_ = stored;
    rebuild();
  } catch (...) {
    // Once the screen is gone its members must not be read, so the error is dropped without a
    // notice.
    if (life.gone()) co_return;
    logFailure("adding an angle", std::current_exception());
    if (deps_.prompts) deps_.prompts->notify(QStringLiteral("添加机位失败：") + failureText(std::current_exception()));
  }
}

// The errors of switchAngleImpl end here as a log entry and a notice; they do not reach the button
// that started the switch.
QCoro::Task<void> PracticeScreenState::switchAngle(std::optional<QString> angleId) {
  const Life life = this->life();
  try {
    auto switching = switchAngleImpl(std::move(angleId));
    co_await switching;
  } catch (...) {
    if (life.gone()) co_return;
    logFailure("switching the angle", std::current_exception());
    if (deps_.prompts) deps_.prompts->notify(QStringLiteral("切换机位失败：") + failureText(std::current_exception()));
  }
}

// Runs in a fixed order: pause, reopen, commit the pack, store it, settle the compare side,
// resume. An opening failure goes back to the previous file and rethrows before anything is
// committed.
QCoro::Task<void> PracticeScreenState::switchAngleImpl(std::optional<QString> angleId) {
  const Life life = this->life();
  if (!mounted_) co_return;
  // Preparation and training stop even if an active recording then makes the switch return.
  cancelPreparation();
  cancelTraining();
  if (recordingActive() || !pack_ || !packRepository_) co_return;
  DancePack::Changes changes;
  if (angleId) {
    changes.activeAngleId = *angleId;
  } else {
    changes.clearActiveAngle = true;
  }
  const DancePack previous = *pack_;
  DancePack next = previous.copyWith(changes);
  // A compared take was recorded against the video open now; after the switch the right
  // side no longer maps onto it, so its comparison ends with it.
  const bool takeCompared = comparedTake_.has_value();
  if (takeCompared) {
    DancePack::Changes dropTake;
    dropTake.clearCompareVideo = true;
    next = next.copyWith(dropTake);
  }

  // Playback state is captured while the old video is still open, because both the switch and its
  // rollback restore from it.
  const std::optional<QString> previousPath = primaryPath_;
  const milliseconds position(positionMs());
  const double speed = referenceSpeed();
  const bool muted = primary_->muted();
  const bool wasPlaying = playingNow();
  // Raising the counter claims the transport for this switch. Every later step that resumes
  // playback or clears the busy flag first checks that the claim still holds.
  const int g = ++playGeneration_;
  transportBusy_ = true;
  bumpTransport();
  std::exception_ptr failure;
  try {
    auto pausing = pausePlayers();
    co_await pausing;
    if (life.gone()) co_return;
    auto reopening = reopenReference(next.activeVideoPath(), position, speed, muted, false);
    co_await reopening;
    if (life.gone()) co_return;
  } catch (...) {
    // Recovery needs co_await, which a catch handler may not contain, so the exception is carried
    // out of it.
    failure = std::current_exception();
  }
  if (failure) {
    // The old video again, where it was, so the screen stays usable.
    try {
      if (previousPath && !life.gone()) {
        auto restoring = reopenReference(*previousPath, position, speed, muted, false);
        co_await restoring;
      }
    } catch (...) {
      logFailure("reopening the previous angle", std::current_exception());
    }
    if (life.gone()) co_return;
    if (wasPlaying && playGeneration_ == g) {
      auto resuming = resumePlayers(g);
      co_await resuming;
    }
    // If g is 7 and a newer action has moved the counter to 8, the busy flag now belongs to that
    // action and is left alone.
    if (playGeneration_ == g) transportBusy_ = false;
    bumpTransport();
    std::rethrow_exception(failure);
  }

  // The take is forgotten only after the new file has opened, so a failed switch keeps the
  // comparison.
  if (takeCompared) {
    comparedTake_.reset();
    comparedTakeMirrored_ = false;
  }
  pack_ = next;
  std::exception_ptr storeFailure;
  try {
    auto storing = packRepository_->upsert(next);
    co_await storing;
  } catch (...) {
    // The new angle stays on screen even when storing fails; the error is rethrown after the
    // transport and the views have been updated.
    storeFailure = std::current_exception();
  }
  if (life.gone()) co_return;
  if (takeCompared) {
    // Compare mode has its second player set up again without the take; other modes drop that
    // player.
    if (session().mode() == PracticeMode::compare) {
      auto ensuring = ensureSecondary(true);
      co_await ensuring;
    } else {
      auto disposing = disposeSecondary();
      co_await disposing;
    }
    if (life.gone()) co_return;
  }
  if (wasPlaying && playGeneration_ == g) {
    auto resuming = resumePlayers(g);
    co_await resuming;
    if (life.gone()) co_return;
  }
  if (playGeneration_ == g) transportBusy_ = false;
  bumpTransport();
  bumpCompare();
  rebuild();
  if (storeFailure) std::rethrow_exception(storeFailure);
}

std::optional<VideoFocus> PracticeScreenState::referenceFocus() const {
  // While the open file and the pack's active video differ, as in the middle of a switch, no focus
  // is reported.
  if (!pack_ || primaryPath_ != pack_->activeVideoPath()) return std::nullopt;
  return pack_->videoFocus().value(focusKey(*pack_));
}

QCoro::Task<void> PracticeScreenState::saveVideoFocus(std::optional<VideoFocus> focus) {
  const Life life = this->life();
  try {
    if (!mounted_ || !pack_ || !packRepository_ || primaryPath_ != pack_->activeVideoPath()) co_return;
    const QString key = focusKey(*pack_);
    // Building on the stored pack keeps edits that the screen's copy may lack.
    const DancePack base = packRepository_->byId(packId_).value_or(*pack_);
    // No focus means the entry is removed, not stored as a neutral value.
    const VideoFocusMap map = focus ? base.videoFocus().with(key, *focus) : base.videoFocus().without(key);
    DancePack::Changes changes;
    changes.videoFocus = map;
    const DancePack changed = base.copyWith(changes);
    auto storing = packRepository_->upsert(changed);
    co_await storing;
    if (life.gone()) co_return;
    // The screen's pack takes the new map only after the store succeeded, so a failed save leaves
    // it unchanged.
    pack_ = pack_->copyWith(changes);
    rebuild();
  } catch (...) {
    if (life.gone()) co_return;
    logFailure("saving the zoom focus", std::current_exception());
    flash(QStringLiteral("视野未保存，当前缩放仍可使用"));
  }
}

/*
 * Carries out the camera angle operations that the screen forwards here, working on the screen's
 * own pack, player and transport state through a reference. Switching pauses the players, reopens
 * the reference on the new file at the old position, then commits the pack to the screen and the
 * repository and resumes. When the opening fails, the previous file is reopened and the pack stays
 * as it was. A life token taken at the start tells a resumed coroutine whether the screen is gone
 * and must not be touched.
 */
#include "features/practice_screen/angles/angles_part.h"

// Camera angles: adding an angle video, switching the reference to it at the same moment,
// and the zoom focus stored per angle.
#include <algorithm>

#include "core/ports/video_picker.h"
#include "features/practice_screen/compare/compare_part.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/training/training_part.h"
#include "features/practice_screen/transport/transport_part.h"

using std::chrono::milliseconds;
using namespace std::chrono_literals;
using namespace practice_screen_internal;

// ---- the screen's camera angles operations ----

QCoro::Task<void> PracticeScreenState::pickAngle(QString label) { return anglesPart().pick(std::move(label)); }

QCoro::Task<void> PracticeScreenState::switchAngle(std::optional<QString> angleId) {
  return anglesPart().switchTo(std::move(angleId));
}

std::optional<VideoFocus> PracticeScreenState::referenceFocus() const { return anglesPart().referenceFocus(); }

QCoro::Task<void> PracticeScreenState::saveVideoFocus(std::optional<VideoFocus> focus) {
  return anglesPart().saveFocus(std::move(focus));
}

// ---- the part ----

namespace {

// The main video has no angle id, so its focus is stored under the fixed key "primary".
QString focusKey(const DancePack &pack) { return pack.activeAngleId().value_or(QStringLiteral("primary")); }

}  // namespace

QCoro::Task<void> AnglesPart::pick(QString label) {
  const auto life = screen_.life();
  try {
    if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_ || !screen_.deps_.picker) co_return;
    std::shared_ptr<VideoPicker> picker = screen_.deps_.picker;
    auto picking = picker->pickPracticeVideo(std::nullopt);
    const std::optional<QString> picked = co_await picking;
    // The repository is checked again because the screen can change while the picker is open.
    // Picking nothing ends the call without a notice.
    if (life.gone() || !picked || !screen_.packRepository_) co_return;
    auto attaching = screen_.packRepository_->attachAngle(label, screen_.packId_, *picked);
    DancePack stored = co_await attaching;
    if (life.gone()) co_return;
    // The repository's returned pack replaces the screen's copy, so the new angle shows up with
    // the rebuild.
    screen_.pack_ = stored;
    screen_.rebuild();
  } catch (...) {
    if (life.gone()) co_return;
    logFailure("adding an angle", std::current_exception());
    if (screen_.deps_.prompts)
      screen_.deps_.prompts->notify(QStringLiteral("添加机位失败：") + failureText(std::current_exception()));
  }
}

// Turns whatever switchOrThrow throws into a log entry and a notice, so a caller may drop the task
// without losing the error.
QCoro::Task<void> AnglesPart::switchTo(std::optional<QString> angleId) {
  const auto life = screen_.life();
  try {
    auto switching = switchOrThrow(std::move(angleId));
    co_await switching;
  } catch (...) {
    if (life.gone()) co_return;
    logFailure("switching the angle", std::current_exception());
    if (screen_.deps_.prompts)
      screen_.deps_.prompts->notify(QStringLiteral("切换机位失败：") + failureText(std::current_exception()));
  }
}

QCoro::Task<void> AnglesPart::switchOrThrow(std::optional<QString> angleId) {
  const auto life = screen_.life();
  if (!screen_.mounted_) co_return;
  // Both cancellations come before the recording check, so they take effect even when that check
  // then ends the call.
  screen_.cancelPreparation();
  screen_.trainingPart().cancel();
  if (screen_.recordingActive() || !screen_.pack_ || !screen_.packRepository_) co_return;
  DancePack::Changes changes;
  if (angleId) {
    changes.activeAngleId = *angleId;
  } else {
    // Going back to the main video needs its own flag; there is no angle id that stands for it.
    changes.clearActiveAngle = true;
  }
  const DancePack previous = *screen_.pack_;
  DancePack next = previous.copyWith(changes);
  // A compared take was recorded against the video open now; after the switch the right
  // side no longer maps onto it, so its comparison ends with it.
  const bool takeCompared = screen_.comparedTake().has_value();
  if (takeCompared) {
    DancePack::Changes dropTake;
    dropTake.clearCompareVideo = true;
    next = next.copyWith(dropTake);
  }

  // These values are read before the pause and the reopening, which would change them. The same
  // set serves the new file and, after a failure, the old one.
  const std::optional<QString> previousPath = screen_.primaryPath_;
  const milliseconds position(screen_.positionMs());
  const double speed = screen_.referenceSpeed();
  const bool muted = screen_.primary_->muted();
  const bool wasPlaying = screen_.playingNow();
  // The new generation marks this switch as the latest transport action. If another one raises the
  // number during an await, the comparisons with g below fail and this switch does not resume
  // playback.
  const int g = screen_.transportPart().nextPlayGeneration();
  screen_.transportPart().setBusy(true);
  screen_.bumpTransport();
  std::exception_ptr failure;
  try {
    auto pausing = screen_.pausePlayers();
    co_await pausing;
    if (life.gone()) co_return;
    // Play is false because resuming waits until the pack is stored and the compare side is
    // settled.
    auto reopening = reopenReference(next.activeVideoPath(), position, speed, muted, false);
    co_await reopening;
    if (life.gone()) co_return;
  } catch (...) {
    // The exception is kept for later because co_await is not allowed inside a catch handler, and
    // the recovery below has to await.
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
      // A second failure is only logged; the first one is what gets rethrown and shown.
      logFailure("reopening the previous angle", std::current_exception());
    }
    if (life.gone()) co_return;
    if (wasPlaying && screen_.transportPart().playGeneration() == g) {
      auto resuming = screen_.resumePlayers(g);
      co_await resuming;
    }
    screen_.transportPart().finishTransition(g);
    screen_.bumpTransport();
    std::rethrow_exception(failure);
  }

  // From here on the new file is open, so the take and the pack may change. Doing this earlier
  // would leave the screen naming an angle that failed to open.
  if (takeCompared) screen_.comparePart().forgetTake();
  screen_.pack_ = next;
  std::exception_ptr storeFailure;
  try {
    auto storing = screen_.packRepository_->upsert(next);
    co_await storing;
  } catch (...) {
    // A failed store does not undo the switch. The error is held until playback and the compare
    // side are settled, then rethrown at the end so that the user still gets the notice.
    storeFailure = std::current_exception();
  }
  if (life.gone()) co_return;
  if (takeCompared) {
    // With the take gone, compare mode still needs a second player, while in other modes it is
    // disposed of.
    if (screen_.session().mode() == PracticeMode::compare) {
      auto ensuring = screen_.comparePart().ensureSecondary(true);
      co_await ensuring;
    } else {
      auto disposing = screen_.comparePart().disposeSecondary();
      co_await disposing;
    }
    if (life.gone()) co_return;
  }
  if (wasPlaying && screen_.transportPart().playGeneration() == g) {
    auto resuming = screen_.resumePlayers(g);
    co_await resuming;
    if (life.gone()) co_return;
  }
  screen_.transportPart().finishTransition(g);
  screen_.bumpTransport();
  screen_.bumpCompare();
  screen_.rebuild();
  if (storeFailure) std::rethrow_exception(storeFailure);
}

std::optional<VideoFocus> AnglesPart::referenceFocus() const {
  // During a switch the open path changes before the pack does. Comparing the two keeps the old
  // angle's focus from being applied to the new video.
  if (!screen_.pack_ || screen_.primaryPath_ != screen_.pack_->activeVideoPath()) return std::nullopt;
  return screen_.pack_->videoFocus().value(focusKey(*screen_.pack_));
}

QCoro::Task<void> AnglesPart::saveFocus(std::optional<VideoFocus> focus) {
  const auto life = screen_.life();
  try {
    if (!screen_.mounted_ || !screen_.pack_ || !screen_.packRepository_ ||
        screen_.primaryPath_ != screen_.pack_->activeVideoPath())
      co_return;
    const QString key = focusKey(*screen_.pack_);
    // The edit starts from the repository's pack, so changes stored there since the screen took
    // its copy are not overwritten. The screen's copy is the fallback when the id is not found.
    const DancePack base = screen_.packRepository_->byId(screen_.packId_).value_or(*screen_.pack_);
    const VideoFocusMap map = focus ? base.videoFocus().with(key, *focus) : base.videoFocus().without(key);
    DancePack::Changes changes;
    changes.videoFocus = map;
    const DancePack changed = base.copyWith(changes);
    auto storing = screen_.packRepository_->upsert(changed);
    co_await storing;
    if (life.gone()) co_return;
    // Only the focus map is copied into the screen's pack, and only after the store succeeded.
    screen_.pack_ = screen_.pack_->copyWith(changes);
    screen_.rebuild();
  } catch (...) {
    if (life.gone()) co_return;
    logFailure("saving the zoom focus", std::current_exception());
    screen_.flash(QStringLiteral("视野未保存，当前缩放仍可使用"));
  }
}

QCoro::Task<void> AnglesPart::reopenReference(QString path, milliseconds position, double speed, bool muted,
                                              bool play) {
  const auto life = screen_.life();
  auto opening = screen_.primary_->open(path);
  co_await opening;
  if (life.gone()) co_return;
  // The path is recorded once opening has succeeded; if it throws, primaryPath_ still names the
  // earlier file.
  screen_.primaryPath_ = path;
  auto muting = screen_.primary_->setMuted(muted);
  co_await muting;
  auto speeding = screen_.primary_->setSpeed(speed);
  co_await speeding;
  // Angles can differ in length: 95000 ms in a 90000 ms file becomes 90000. The inner max keeps
  // the upper bound at zero or more, as std::clamp requires.
  auto seeking = screen_.primary_->seek(std::clamp(position, 0ms, std::max(0ms, screen_.primary_->duration())));
  co_await seeking;
  if (life.gone() || !play) co_return;
  const int g = screen_.transportPart().playGeneration();
  auto resuming = screen_.resumePlayers(g);
  co_await resuming;
}

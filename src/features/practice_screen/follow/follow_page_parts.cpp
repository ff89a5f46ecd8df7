/*
 * Ties the follow widgets to the screen state: both state signals lead to refresh(), which
 * compares the state with what is on the page and corrects the difference. The camera preview is
 * the costly part, so refresh() only queues makePreview() for the next turn of the event loop, and
 * the counter stored there tells whether the current preview is still the right one. Camera
 * handles travel back from the preview to the state through callbacks. The stage, the preview and
 * the controls are held weakly and tested before use.
 */
#include "features/practice_screen/follow/follow_page_parts.h"

#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>

#include "features/practice_screen/follow/follow_controls_row.h"
#include "features/practice_screen/follow/follow_recording_stage.h"
#include "features/practice_screen/follow/follow_selfie_pip.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/practice_screen/follow/recording_countdown_overlay.h"
#include "features/recording/recording_view_model.h"
#include "infrastructure/media/follow_camera_device.h"
#include "ui/widgets/ko_guard.h"

namespace {
// Reuses the slot's layout when it is already a vertical box, since a widget takes no second
// layout.
QVBoxLayout *fillLayout(QWidget *slot) {
  if (auto *layout = qobject_cast<QVBoxLayout *>(slot->layout())) return layout;
  auto *layout = new QVBoxLayout(slot);
  layout->setContentsMargins(0, 0, 0, 0);
  return layout;
}
}  // namespace

FollowPageParts::FollowPageParts(PracticeScreenState *state, PracticeStage *stage, FollowControlsRow *controls,
                                 std::shared_ptr<FollowCameraService> cameras, QObject *parent)
    : QObject(parent), state_(state), stage_(stage), cameras_(std::move(cameras)), controls_(controls) {
  // Without a slot overlay_ stays null, and refresh() skips the overlay.
  if (QWidget *slot = stage_->recordingOverlaySlot()) {
    overlay_ = new RecordingCountdownOverlay(
        [this] { koRunGuarded([this] { state_->toggleFollowRecord(); }, "countdown cancel"); }, slot);
    fillLayout(slot)->addWidget(overlay_);
  }
  connect(stage_->followStage(), &FollowRecordingStage::columnChanged, this,
          [this] { koRunGuarded([this] { if (stage_) stage_->relayout(); }, "selfie column"); });
  const auto update = [this] { koRunGuarded([this] { refresh(); }, "follow parts"); };
  connect(state_, &PracticeScreenState::pageChanged, this, update);
  connect(state_, &PracticeScreenState::transportRevisionChanged, this, update);
  refresh();
}

// Runs later than the refresh that asked for it, so it tests the stage, the mode and the counter
// again: follow mode may have been left in between.
void FollowPageParts::makePreview() {
  if (!stage_ || state_->disposed() || state_->session().mode() != PracticeMode::follow) return;
  if (pip_ && pipCounter_ == state_->followPipCounter()) return;
  pipCounter_ = state_->followPipCounter();
  // The handle this preview handed over; its "none" clears only that one.
  auto mine = std::make_shared<FollowCamHandle *>(nullptr);
  FollowSelfiePip::Callbacks callbacks;
  // The state is held weakly, as the preview may still report after the state has gone.
  callbacks.fatal = [state = QPointer<PracticeScreenState>(state_)](QString message) {
    if (state) state->onFollowCameraFatal(message);
  };
  callbacks.ready = [state = QPointer<PracticeScreenState>(state_), mine](FollowCamHandle *handle) {
    if (!state) return;
    if (handle) {
      *mine = handle;
      state->onFollowCamReady(handle);
    } else if (*mine && state->followCam() == *mine) {
      state->onFollowCamReady(nullptr);
    }
  };
  auto *pip = new FollowSelfiePip(cameras_, std::move(callbacks), state_->selfieMirrored(), state_->followRecording());
  pip->setObjectName(QStringLiteral("follow_pip_") + QString::number(pipCounter_));
  pip_ = pip;
  stage_->followStage()->setSelfiePreview(pip);
}

void FollowPageParts::refresh() {
  // Making a preview tells the state, which asks for a refresh again.
  if (!stage_ || refreshing_) return;
  const QScopedValueRollback<bool> once(refreshing_, true);
  const bool follow = state_->session().mode() == PracticeMode::follow && !state_->disposed();
  FollowRecordingStage *followStage = stage_->followStage();

  // A new counter means a fresh camera opening; leaving follow mode lets the camera go.
  if (!follow) {
    if (pip_) followStage->setSelfiePreview(nullptr);
    // Forgets the counter, so a later entry into follow mode cannot match an old preview.
    pipCounter_ = -1;
  } else if (pipCounter_ != state_->followPipCounter() || !pip_) {
    // Made once the state has settled: entering follow mode changes the mode before
    // the counter, and each preview opens the camera.
    if (!pipPending_) {
      pipPending_ = true;
      QTimer::singleShot(0, this, [this] {
        pipPending_ = false;
        koRunGuarded([this] { makePreview(); }, "selfie preview");
      });
    }
  }
  if (pip_) {
    pip_->setMirrored(state_->selfieMirrored());
    pip_->setRecording(state_->followRecording());
  }

  if (overlay_) {
    RecordingViewModel *recording = state_->recording();
    QWidget *slot = stage_->recordingOverlaySlot();
    const bool shown = follow && recording;
    if (shown) overlay_->setState(recording->status(), recording->seconds());
    slot->setVisible(shown);
    // The slot lies over the stage; unless the overlay blocks input, clicks pass through to what
    // is below.
    slot->setAttribute(Qt::WA_TransparentForMouseEvents, !(shown && overlay_->blocksInput()));
  }
  if (controls_) {
    controls_->setVisible(follow);
    if (follow) controls_->refresh();
  }
}

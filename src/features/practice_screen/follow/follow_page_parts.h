#pragma once
// Puts follow mode's pieces on the practice page and keeps them current: the selfie
// preview (made anew whenever the state's preview counter moves, gone outside follow
// mode), the countdown and recording overlay over the stage, and the page's follow
// controls row, shown in follow mode only.
#include <memory>

#include <QObject>
#include <QPointer>

#include "features/practice_screen/follow/follow_selfie_pip.h"

class FollowCameraService;
class FollowControlsRow;
class PracticeScreenState;
class PracticeStage;
class RecordingCountdownOverlay;
class QWidget;

class FollowPageParts : public QObject {
  Q_OBJECT
 public:
  FollowPageParts(PracticeScreenState *state, PracticeStage *stage, FollowControlsRow *controls,
                  std::shared_ptr<FollowCameraService> cameras, QObject *parent = nullptr);

  void refresh();
  FollowSelfiePip *selfiePreview() const { return pip_; }
  RecordingCountdownOverlay *overlay() const { return overlay_; }
  FollowControlsRow *controls() const { return controls_; }

 private:
  void makePreview();

  PracticeScreenState *state_;
  QPointer<PracticeStage> stage_;
  std::shared_ptr<FollowCameraService> cameras_;
  QPointer<FollowSelfiePip> pip_;
  int pipCounter_ = -1;
  bool refreshing_ = false;
  bool pipPending_ = false;
  RecordingCountdownOverlay *overlay_ = nullptr;
  QPointer<FollowControlsRow> controls_;
};

#pragma once
// The follow recording's pure rules on the practice screen: the range a recording
// covers, the status line and main button per recording status, the take made for
// an older single recording, the camera-loss message and the camera error texts.
#include <cstdint>
#include <optional>
#include <utility>

#include <QString>

#include "core/records/practice_take.h"
#include "core/records/recording_status.h"

class DancePack;

// The reference range to record: the active loop range when there is one, else from
// the position (0 when it is at or past the end) to the end; the end is clamped into
// [start, duration]. None when nothing is left to record.
std::optional<std::pair<std::int64_t, std::int64_t>> followRecordingRange(
    std::optional<std::pair<std::int64_t, std::int64_t>> loopRange, std::int64_t positionMs, std::int64_t durationMs);

// The follow row's status line for a change of the recording; none shows the default line.
std::optional<QString> followStatusFor(RecordingStatus status, int seconds, const std::optional<QString> &error);
// The line shown while no status is set.
QString followDefaultStatus();

// The main follow button: its label, whether it takes input and its icon.
struct FollowMainButton {
  enum class Icon { record, stop, close, spinner };
  QString label;
  bool enabled = true;
  Icon icon = Icon::record;
  bool red = false;
  bool operator==(const FollowMainButton &) const = default;
};
// `status` none: no recording view model.
FollowMainButton followMainButton(std::optional<RecordingStatus> status, bool busy);

// "legacy_" + the pack id with every character outside [a-zA-Z0-9_-] replaced by "_".
QString legacyTakeId(const QString &packId);
// The take standing for the pack's older single recording; none without one.
std::optional<PracticeTake> legacyTakeFor(const DancePack &pack);

// What the snackbar says after a camera loss (before " 已返回单练。").
struct CameraLossOutcome {
  // The text the camera reported.
  QString reported;
  bool recordingWasRunning = false;
  // A pending take waits with status saveFailed.
  bool pendingSaveFailed = false;
  // A take came back from the loss.
  bool takeSaved = false;
  // Remembering that take in the pack failed.
  bool rememberFailed = false;
};
QString cameraLossMessage(const CameraLossOutcome &outcome);

// A failure of the camera as the selfie preview meets it.
struct CameraFailure {
  // The camera component's own error (with its code and description), or any other.
  bool fromCamera = false;
  QString code;
  QString description;
  // The text of any other error.
  QString text;
};
QString humanizeCameraError(const CameraFailure &failure);

inline const QString kNoCameraMessage = QStringLiteral("未检测到摄像头设备。");
inline const QString kCameraLostMessage = QStringLiteral("摄像头已中断。检查摄像头连接后，可重新进入跟拍。");

/*
 * Turns recording and camera state into the values and Chinese texts of the follow row. The
 * functions keep no state and touch no widget, so equal arguments give equal results. One status
 * feeds both the status line and the main button, so a change to a status usually concerns both
 * switches. Camera errors arrive as a CameraFailure that the selfie preview fills from a caught
 * exception.
 */
#include "features/practice_screen/follow/follow_recording_text.h"

#include <algorithm>

#include "core/records/dance_pack.h"

std::optional<std::pair<std::int64_t, std::int64_t>> followRecordingRange(
    std::optional<std::pair<std::int64_t, std::int64_t>> loopRange, std::int64_t positionMs, std::int64_t durationMs) {
  std::int64_t start = 0;
  std::int64_t end = durationMs;
  if (loopRange) {
    start = loopRange->first;
    end = loopRange->second;
  } else {
    // Starting at the very end would leave nothing to record, so position 5000 in a 5000 ms video
    // starts at 0; a negative position is raised to 0 too.
    start = positionMs < durationMs ? std::max<std::int64_t>(positionMs, 0) : 0;
  }
  // A range past the video's end is cut to it; clamp's bounds must stay ordered.
  end = std::max(start, std::min(end, std::max(start, durationMs)));
  // In a 5000 ms video a loop of 2000 to 9000 is now 2000 to 5000, while one of 6000 to 9000 has
  // collapsed to 6000 to 6000 and gives none.
  if (end <= start) return std::nullopt;
  return std::make_pair(start, end);
}

QString followDefaultStatus() { return QStringLiteral("示范与自拍分开显示 · 可收起取景画面 · 录像仅存本机"); }

std::optional<QString> followStatusFor(RecordingStatus status, int seconds, const std::optional<QString> &error) {
  switch (status) {
    case RecordingStatus::countdown:
      return QStringLiteral("音乐已暂停 · 倒数 ") + QString::number(seconds) + QStringLiteral(" 秒后录制并续播");
    case RecordingStatus::starting: return QStringLiteral("摄像头正在开始录制…");
    case RecordingStatus::recording: return QStringLiteral("录制中 · 当前片段结束后自动保存");
    case RecordingStatus::stopping:
    case RecordingStatus::saving: return QStringLiteral("正在保存录像…");
    case RecordingStatus::saveFailed:
    // The caller's error passes through unchanged, so a failure without a text gives none.
    case RecordingStatus::failed: return error;
    case RecordingStatus::idle: return QStringLiteral("录像保存在本机，可回看或直接与参考对照");
  }
  return std::nullopt;
}

FollowMainButton followMainButton(std::optional<RecordingStatus> status, bool busy) {
  FollowMainButton face;
  const RecordingStatus s = status.value_or(RecordingStatus::idle);
  switch (s) {
    case RecordingStatus::countdown: face.label = QStringLiteral("取消倒计时"); break;
    case RecordingStatus::starting: face.label = QStringLiteral("正在启动…"); break;
    case RecordingStatus::recording: face.label = QStringLiteral("停止录制"); break;
    case RecordingStatus::stopping: face.label = QStringLiteral("正在停止…"); break;
    case RecordingStatus::saving: face.label = QStringLiteral("正在保存…"); break;
    case RecordingStatus::saveFailed: face.label = QStringLiteral("重试保存"); break;
    // Idle and failed land here: a failed recording is offered a fresh start, while saveFailed
    // above retries the save.
    default: face.label = QStringLiteral("开始录制"); break;
  }
  if (!status) face.label = QStringLiteral("开始录制");
  // A countdown stays clickable while busy, otherwise it could not be cancelled.
  face.enabled = !busy || (status && s == RecordingStatus::countdown);
  face.red = status && s == RecordingStatus::recording;
  // The order matters: a busy recording has red set but is disabled, so it gets the spinner and
  // not the stop icon.
  if (!face.enabled) {
    face.icon = FollowMainButton::Icon::spinner;
  } else if (face.red) {
    face.icon = FollowMainButton::Icon::stop;
  } else if (status && s == RecordingStatus::countdown) {
    face.icon = FollowMainButton::Icon::close;
  } else {
    face.icon = FollowMainButton::Icon::record;
  }
  return face;
}

QString legacyTakeId(const QString &packId) {
  QString id = QStringLiteral("legacy_");
  // Works on UTF-16 units, so a surrogate pair becomes two underscores; "a b/1" gives
  // "legacy_a_b_1".
  for (const QChar c : packId) {
    const char16_t u = c.unicode();
    const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' ||
                       u == '-';
    id += plain ? c : QChar(u'_');
  }
  return id;
}

std::optional<PracticeTake> legacyTakeFor(const DancePack &pack) {
  if (!pack.lastFollowRecordingPath() || pack.lastFollowRecordingPath()->isEmpty()) return std::nullopt;
  PracticeTake::Fields f;
  f.id = legacyTakeId(pack.id());
  f.packId = pack.id();
  f.videoPath = *pack.lastFollowRecordingPath();
  f.referencePath = pack.videoPath();
  f.createdAt = pack.createdAt();
  // The 0 to 0 range goes with alignmentKnown false below: it marks an unknown stretch, not an
  // empty one.
  f.referenceStartMs = 0;
  f.referenceEndMs = 0;
  f.referenceSpeed = 1.0;
  f.referenceMirrored = pack.mirrorDefault();
  f.selfieMirrored = true;
  f.alignmentKnown = false;
  return PracticeTake(f);
}

QString cameraLossMessage(const CameraLossOutcome &o) {
  QString message = o.reported;
  // The first match wins, so a saved take is reported as saved even when recordingWasRunning is
  // set too. With no flag set the camera's own text stays.
  if (o.takeSaved) {
    message = o.rememberFailed ? QStringLiteral("摄像头中断，已录部分已保存。可重新打开录像历史查看。")
                               : QStringLiteral("摄像头中断，已录部分已保存到录像历史。");
  } else if (o.pendingSaveFailed) {
    message = QStringLiteral("摄像头中断，录像文件已保留，尚未保存到录像历史。");
  } else if (o.recordingWasRunning) {
    message = QStringLiteral("摄像头中断，本次录像未保存。");
  }
  return message + QStringLiteral(" 已返回单练。");
}

namespace {
// The words must be lower case: callers pass lowered text and the match is case-sensitive.
bool containsAny(const QString &lower, std::initializer_list<const char *> words) {
  return std::any_of(words.begin(), words.end(), [&](const char *w) { return lower.contains(QLatin1String(w)); });
}
}  // namespace

QString humanizeCameraError(const CameraFailure &failure) {
  if (failure.fromCamera) {
    if (containsAny(failure.code.toLower(), {"access", "denied", "permission"})) {
      return QStringLiteral("系统未允许使用摄像头。请确认当前用户有权访问摄像头设备（例如已加入 video 用户组），"
                            "并关闭占用摄像头的其它程序，然后重试跟拍。");
    }
    return QStringLiteral("摄像头无法启动：") + (failure.description.isEmpty() ? failure.code : failure.description);
  }
  const QString lower = failure.text.toLower();
  // Tested before the missing device, so a text that fits both is reported as a permission
  // problem.
  if (containsAny(lower, {"denied", "notauthorized", "not authorized", "permission"})) {
    return QStringLiteral("未获得摄像头权限。请在系统设置中允许 Kolvane 使用摄像头，然后重试跟拍。");
  }
  if (lower.contains(QLatin1String("device")) && lower.contains(QLatin1String("null"))) return kNoCameraMessage;
  return QStringLiteral("摄像头无法启动：") + failure.text;
}

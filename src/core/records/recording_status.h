#pragma once
// Where a follow recording stands. Never stored; nothing depends on the numeric order.
#include <QString>

enum class RecordingStatus { idle, countdown, starting, recording, stopping, saving, saveFailed, failed };

inline QString recordingStatusName(RecordingStatus status) {
  switch (status) {
    case RecordingStatus::idle: return QStringLiteral("idle");
    case RecordingStatus::countdown: return QStringLiteral("countdown");
    case RecordingStatus::starting: return QStringLiteral("starting");
    case RecordingStatus::recording: return QStringLiteral("recording");
    case RecordingStatus::stopping: return QStringLiteral("stopping");
    case RecordingStatus::saving: return QStringLiteral("saving");
    case RecordingStatus::saveFailed: return QStringLiteral("saveFailed");
    case RecordingStatus::failed: return QStringLiteral("failed");
  }
  return QString();
}

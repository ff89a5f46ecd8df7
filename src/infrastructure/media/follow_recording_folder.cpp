/*
 * Provides the folder and file names for follow recordings, and sums up what lies there. Each
 * request for an output path runs the folder checks again, while the usage count only reads and
 * leaves a missing folder missing, reporting zeros.
 */
#include "infrastructure/media/follow_recording_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

#include "core/state_error.h"
#include "core/time/epoch_clock.h"

QString followRecordingsFolder(const QString &baseFolder) {
  const QString folder = QDir(baseFolder).filePath(QStringLiteral("kolvane_recordings"));
  const QByteArray native = QFile::encodeName(folder);
  if (!QDir().mkpath(baseFolder)) {
    throw StateError(QStringLiteral("无法创建录像临时文件夹"));
  }
  // An existing entry is accepted here and judged by the checks below.
  if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
    throw StateError(QStringLiteral("无法创建录像临时文件夹"));
  }
  struct stat st {};
  // lstat does not follow a link, so a symlink under this name fails the directory test even when
  // it points to a directory.
  if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    throw StateError(QStringLiteral("录像临时文件夹不安全"));
  }
  // Mode 0755 leaves 055 under the mask, so it is tightened to 0700; 0700 leaves 0 and needs no
  // chmod.
  if ((st.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
    throw StateError(QStringLiteral("录像临时文件夹不安全"));
  }
  return folder;
}

namespace {

QString recordingsBase() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/kolvane");
}

}  // namespace

QString followRecordingsFolder() { return followRecordingsFolder(recordingsBase()); }

FollowRecordingsUsage followRecordingsUsage() {
  FollowRecordingsUsage usage;
  const QDir folder(QDir(recordingsBase()).filePath(QStringLiteral("kolvane_recordings")));
  for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks)) {
    ++usage.files;
    usage.bytes += file.size();
  }
  return usage;
}

QString followRecordingOutputPath() {
  return QDir(followRecordingsFolder()).filePath(QStringLiteral("recording_%1.mp4").arg(epochMicrosecondsNow()));
}

#include <atomic>
#include <cerrno>

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/file_system_error.h"
#include "support/file_fixtures.h"

// A cancelled copy fails with ECANCELED and leaves neither the target nor its
// temporary copy; an uncancelled one with a flag completes as usual.
TEST(CopyCancel, CancelledCopyLeavesNothingAndAnOpenFlagCopies) {
  QTemporaryDir dir;
  const QString from = dir.filePath("source.mp4");
  fixtures::writeRaw(from, QByteArray(3 << 20, 'v'));
  const QString to = dir.filePath("pack_videos/copy.mp4");
  QDir().mkpath(dir.filePath("pack_videos"));

  std::atomic<bool> cancel{true};
  try {
    copyFileDurably(from, to, &cancel);
    FAIL() << "the copy ran although it was cancelled";
  } catch (const FileSystemError &e) {
    EXPECT_EQ(e.error(), ECANCELED);
  }
  EXPECT_TRUE(QDir(dir.filePath("pack_videos")).entryList(QDir::Files | QDir::Hidden).isEmpty());

  cancel = false;
  copyFileDurably(from, to, &cancel);
  EXPECT_EQ(fixtures::readAll(to), fixtures::readAll(from));
  EXPECT_EQ(QDir(dir.filePath("pack_videos")).entryList(QDir::Files | QDir::Hidden), QStringList{"copy.mp4"});
}

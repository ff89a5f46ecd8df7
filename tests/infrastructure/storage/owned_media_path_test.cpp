#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "infrastructure/storage/owned_media_path.h"

namespace {
void touch(const QString &path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}
}  // namespace

TEST(ResolveOwnedMediaPath, MapsOnlyMissingFilesOfOwnedFolders) {
  QTemporaryDir dir;
  const QString oldRoot = dir.filePath(QStringLiteral("old/kolvane"));
  const QString root = dir.filePath(QStringLiteral("new/kolvane"));
  touch(root + "/pack_videos/a.mp4");
  touch(root + "/pack_covers/pack_1.jpg");
  touch(root + "/follow_recordings/take.mp4");
  touch(root + "/other/a.mp4");
  touch(oldRoot + "/pack_videos/still_here.mp4");
  touch(root + "/pack_videos/still_here.mp4");
  QDir().mkpath(root + "/pack_videos/folder.mp4");

  struct Case {
    QString path;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {oldRoot + "/pack_videos/a.mp4", root + "/pack_videos/a.mp4"},
      {oldRoot + "/pack_covers/pack_1.jpg", root + "/pack_covers/pack_1.jpg"},
      {oldRoot + "/follow_recordings/take.mp4", root + "/follow_recordings/take.mp4"},
      // present files stay where they are, even when the new root has one too
      {oldRoot + "/pack_videos/still_here.mp4", oldRoot + "/pack_videos/still_here.mp4"},
      // a folder that is not one of the library's own
      {oldRoot + "/other/a.mp4", oldRoot + "/other/a.mp4"},
      // the new location is missing too
      {oldRoot + "/pack_videos/gone.mp4", oldRoot + "/pack_videos/gone.mp4"},
      // a folder at the new location is not a file
      {oldRoot + "/pack_videos/folder.mp4", oldRoot + "/pack_videos/folder.mp4"},
      // the owned folder must directly hold the file
      {oldRoot + "/pack_videos/sub/a.mp4", oldRoot + "/pack_videos/sub/a.mp4"},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(resolveOwnedMediaPath(c.path, root), c.expected) << c.path.toStdString();
  }
}

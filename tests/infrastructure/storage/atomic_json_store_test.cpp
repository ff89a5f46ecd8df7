#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include "support/file_fixtures.h"
#include "support/file_size_limit.h"
#include "support/run_task.h"

#include "infrastructure/storage/atomic_json_store.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

using fixtures::readAll;
using fixtures::writeRaw;

Json list(std::initializer_list<int> ids) {
  Json array = Json::array();
  for (int id : ids) array.push_back(Json{{"id", id}, {"title", "舞段"}});
  return array;
}

}  // namespace

TEST(AtomicJsonStore, BackToBackWritesKeepCallOrderAndEncodeAtCall) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("library/packs_index.json"));
  AtomicJsonStore store;

  Json first = list({1});
  auto w1 = store.write(file, first);
  first.push_back(Json{{"id", 99}});  // a change after the call must not reach the file
  auto w2 = store.write(file, list({2, 1}));
  fixtures::runTask(std::move(w2));
  fixtures::runTask(std::move(w1));

  EXPECT_EQ(readAll(file), QByteArray(R"([{"id":2,"title":"舞段"},{"id":1,"title":"舞段"}])"));
  // The second write saw the first one's content in place: it started after the rename.
  EXPECT_EQ(readAll(AtomicJsonStore::previousPath(file)), QByteArray(R"([{"id":1,"title":"舞段"}])"));
  EXPECT_FALSE(QFileInfo::exists(AtomicJsonStore::pendingPath(file)));
}

TEST(AtomicJsonStore, FirstWriteLeavesNoPreviousSecondKeepsFirst) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("takes_index.json"));
  AtomicJsonStore store;
  fixtures::runTask(store.write(file, Json::array()));
  EXPECT_EQ(readAll(file), QByteArray("[]"));
  EXPECT_FALSE(QFileInfo::exists(AtomicJsonStore::previousPath(file)));

  fixtures::runTask(store.write(file, list({7})));
  EXPECT_EQ(readAll(AtomicJsonStore::previousPath(file)), QByteArray("[]"));
  EXPECT_EQ(Json::parse(readAll(file).toStdString()), list({7}));
}

// Each case breaks one step of a write. The write fails with a file-system error, the
// index keeps its old text, and a write queued right behind it still goes through.
TEST(AtomicJsonStore, FailedStepKeepsOldFileAndDoesNotBlockNextWrite) {
  struct Case {
    const char *name;
    const char *indexPath;  // relative to the temporary folder
    std::function<void(const QString &root, const QString &index)> breakIt;
    std::function<void(const QString &root, const QString &index)> mendIt;
    bool limitFileSize;
    bool oldIndex;  // an earlier index is in place
  };
  const std::vector<Case> cases = {
      {"parent folder cannot be made (a file is in the way)", "blocked/sub/index.json",
       [](const QString &root, const QString &) { writeRaw(root + "/blocked", "x"); },
       [](const QString &root, const QString &) { QFile::remove(root + "/blocked"); }, false, false},
      {"pending name taken by a folder", "index.json",
       [](const QString &, const QString &index) { QDir().mkpath(AtomicJsonStore::pendingPath(index)); },
       [](const QString &, const QString &index) { QDir(AtomicJsonStore::pendingPath(index)).removeRecursively(); },
       false, true},
      {"device refuses the bytes (file size limit)", "index.json", [](const QString &, const QString &) {},
       [](const QString &, const QString &) {}, true, true},
      {"final name taken by a folder", "index.json",
       [](const QString &, const QString &index) { QDir().mkpath(index + "/inside"); },
       [](const QString &, const QString &index) { QDir(index).removeRecursively(); }, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString index = dir.filePath(QString::fromUtf8(c.indexPath));
    const QString elsewhere = dir.filePath(QStringLiteral("other/index.json"));
    AtomicJsonStore store;
    if (c.oldIndex) writeRaw(index, "[\"old\"]");
    c.breakIt(dir.path(), index);
    const QByteArray before = readAll(index);

    Json big = Json::array();
    for (int i = 0; i < 2000; ++i) big.push_back(Json{{"id", i}});
    {
      std::optional<fixtures::FileSizeLimit> limit;
      if (c.limitFileSize) limit.emplace(4096);
      auto failing = store.write(index, big);
      auto next = store.write(elsewhere, list({1}));
      EXPECT_THROW(fixtures::runTask(std::move(failing)), FileSystemError);
      EXPECT_NO_THROW(fixtures::runTask(std::move(next)));
    }
    EXPECT_EQ(readAll(index), before);
    EXPECT_EQ(readAll(elsewhere), QByteArray(R"([{"id":1,"title":"舞段"}])"));

    c.mendIt(dir.path(), index);
    EXPECT_NO_THROW(fixtures::runTask(store.write(index, list({3}))));
    EXPECT_EQ(Json::parse(readAll(index).toStdString()), list({3}));
  }
}

// The replaced index becomes the previous copy without a byte being written, so a device
// with no room for a copy still ends with a complete one, and the older copy stays until
// then. A pending file that cannot be written whole is removed again.
TEST(AtomicJsonStore, PreviousCopyNeedsNoRoomAndIsNeverLeftPartial) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("packs_index.json"));
  const QString previous = AtomicJsonStore::previousPath(file);
  Json big = Json::array();
  for (int i = 0; i < 4000; ++i) big.push_back(Json{{"id", i}});
  const QByteArray bigText = dumpJsonBytes(big);
  writeRaw(file, bigText);
  writeRaw(previous, "[\"older\"]");
  AtomicJsonStore store;
  {
    const fixtures::FileSizeLimit limit(4096);
    EXPECT_NO_THROW(fixtures::runTask(store.write(file, list({1}))));
    EXPECT_EQ(readAll(previous), bigText);
    EXPECT_THROW(fixtures::runTask(store.write(file, big)), FileSystemError);
  }
  EXPECT_EQ(readAll(previous), bigText);
  EXPECT_EQ(Json::parse(readAll(file).toStdString()), list({1}));
  EXPECT_FALSE(QFileInfo::exists(AtomicJsonStore::pendingPath(file)));
  EXPECT_FALSE(QFileInfo::exists(previous + ".partial"));
}

// The library on a disk that is really full: each test runs again in a child of this
// program, inside a private mount namespace where a small tmpfs is mounted, and fills it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "core/json/json.h"
#include "features/media_library/local_pack_repository.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "infrastructure/storage/atomic_json_store.h"
#include "infrastructure/storage/file_system_error.h"
#include "support/file_fixtures.h"
#include "support/no_covers.h"
#include "support/private_mount.h"
#include "support/run_task.h"

namespace {

using fixtures::NoCovers;
using fixtures::readAll;
using fixtures::runTask;
using fixtures::writeRaw;

const char *const kDiskVariable = "KOLVANE_TEST_SMALL_DISK";

// The folder of the small disk in the child; empty in the parent.
QString smallDisk() { return qEnvironmentVariable(kDiskVariable); }

// Runs the current test in a child with a 4 MiB tmpfs mounted at a fresh folder.
void runOnASmallDisk() {
  fixtures::rerunWithPrivateMount(kDiskVariable, QStringLiteral("mount -t tmpfs -o size=4m kolvane-test \"$0\""));
}

// Fills the disk with one file, then gives `leave` bytes of it back.
void fillLeaving(const QString &disk, off_t leave) {
  const int fd = ::open(QFile::encodeName(disk + "/filler").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  const QByteArray block(64 * 1024, 'f');
  while (::write(fd, block.constData(), size_t(block.size())) > 0) {
  }
  ASSERT_EQ(errno, ENOSPC);
  const off_t end = ::lseek(fd, 0, SEEK_END);
  ASSERT_EQ(::ftruncate(fd, std::max<off_t>(0, end - leave)), 0);
  ::close(fd);
}

void emptyDisk(const QString &disk) { QFile::remove(disk + "/filler"); }

PracticeTake makeTake(const QString &id, const QString &video) {
  PracticeTake::Fields f;
  f.id = id;
  f.packId = QStringLiteral("pack_1");
  f.videoPath = video;
  f.referencePath = QStringLiteral("/reference/dance.mp4");
  f.createdAt = *LocalDateTime::fromFields(2026, 5, 1, 10, 0, 0);
  f.referenceStartMs = 1000;
  f.referenceEndMs = 5000;
  f.referenceSpeed = 0.75;
  return PracticeTake(f);
}

}  // namespace

// A take save whose copy finds no room fails and is taken back whole: no journal, no copy.
// Deleting a take still works, which is how the user makes room; with room again nothing
// the user was told had failed turns up, and the retry stores the take once.
TEST(LibraryOnAFullDisk, FailedTakeSaveIsRolledBackAndItsRetryStoresOneCopy) {
  const QString disk = smallDisk();
  if (disk.isEmpty()) return runOnASmallDisk();
  QTemporaryDir recorder;
  const QString root = disk + "/kolvane";
  LocalTakeRepository repo(root);
  writeRaw(recorder.filePath("a.mp4"), "first take");
  writeRaw(recorder.filePath("b.mp4"), QByteArray(1 << 20, 'b'));
  runTask(repo.save(makeTake("take_a", recorder.filePath("a.mp4"))));
  const QByteArray index = readAll(root + "/takes_index.json");

  fillLeaving(disk, 64 * 1024);
  const PracticeTake failing = makeTake("take_b", recorder.filePath("b.mp4"));
  try {
    runTask(repo.save(failing));
    ADD_FAILURE() << "the save found room";
  } catch (const FileSystemError &e) {
    EXPECT_EQ(e.error(), ENOSPC) << e.what();
  }
  EXPECT_EQ(readAll(root + "/takes_index.json"), index);
  EXPECT_EQ(readAll(root + "/follow_recordings/take_a.mp4"), "first take");
  EXPECT_EQ(QDir(root + "/follow_recordings").entryList(QDir::Files | QDir::Hidden), QStringList{"take_a.mp4"});
  EXPECT_TRUE(QDir(root + "/recording_recovery").isEmpty());

  EXPECT_NO_THROW(runTask(repo.deleteTake("take_a")));
  EXPECT_TRUE(runTask(repo.listForPack("pack_1")).empty());
  EXPECT_FALSE(QFileInfo::exists(root + "/follow_recordings/take_a.mp4"));

  emptyDisk(disk);
  EXPECT_TRUE(runTask(repo.listForPack("pack_1")).empty()) << "a failed save stays failed";
  EXPECT_TRUE(QDir(root + "/follow_recordings").isEmpty());
  runTask(repo.save(failing));
  runTask(repo.save(failing));
  const std::vector<PracticeTake> takes = runTask(repo.listForPack("pack_1"));
  ASSERT_EQ(takes.size(), 1u);
  EXPECT_EQ(takes[0].id(), "take_b");
  EXPECT_EQ(readAll(root + "/follow_recordings/take_b.mp4"), QByteArray(1 << 20, 'b'));
  EXPECT_EQ(QDir(root + "/follow_recordings").entryList(QDir::Files | QDir::Hidden), QStringList{"take_b.mp4"});
  EXPECT_TRUE(QDir(root + "/recording_recovery").isEmpty());
}

// With no room for a copy of the old index the write still keeps a complete previous
// copy; a write with no room for its own text fails and changes neither file.
TEST(LibraryOnAFullDisk, IndexWritesKeepTheIndexAndItsPreviousCopyWhole) {
  const QString disk = smallDisk();
  if (disk.isEmpty()) return runOnASmallDisk();
  const QString file = disk + "/packs_index.json";
  const QString previous = AtomicJsonStore::previousPath(file);
  Json big = Json::array();
  for (int i = 0; i < 40000; ++i) big.push_back(Json{{"id", i}});
  const QByteArray bigText = dumpJsonBytes(big);
  ASSERT_GT(bigText.size(), 256 * 1024);
  AtomicJsonStore store;
  runTask(store.write(file, Json::array({1})));
  runTask(store.write(file, big));
  ASSERT_EQ(readAll(previous), "[1]");

  fillLeaving(disk, 64 * 1024);
  EXPECT_NO_THROW(runTask(store.write(file, Json::array({2}))));
  EXPECT_EQ(readAll(previous), bigText);
  EXPECT_EQ(readAll(file), "[2]");

  EXPECT_THROW(runTask(store.write(file, big)), FileSystemError);
  EXPECT_EQ(readAll(file), "[2]");
  EXPECT_EQ(readAll(previous), bigText);
  EXPECT_EQ(QDir(disk).entryList(QDir::Files | QDir::Hidden),
            (QStringList{"filler", "packs_index.json", "packs_index.json.previous"}));
}

// An import with no room for its copy fails without a trace in the library, and the
// library takes the next change.
TEST(LibraryOnAFullDisk, FailedImportLosesNothing) {
  const QString disk = smallDisk();
  if (disk.isEmpty()) return runOnASmallDisk();
  QTemporaryDir downloads;
  const QString root = disk + "/kolvane";
  writeRaw(downloads.filePath("small.mp4"), "small video");
  writeRaw(downloads.filePath("big.mp4"), QByteArray(1 << 20, 'v'));
  LocalPackRepository repo(std::make_shared<NoCovers>(), root);
  runTask(repo.load());
  const DancePack first = runTask(repo.importVideo(downloads.filePath("small.mp4"), "小"));
  const QByteArray index = readAll(root + "/packs_index.json");
  const QStringList videos = QDir(root + "/pack_videos").entryList(QDir::Files | QDir::Hidden);

  fillLeaving(disk, 64 * 1024);
  EXPECT_THROW(runTask(repo.importVideo(downloads.filePath("big.mp4"), "大")), FileSystemError);
  EXPECT_EQ(repo.packs().size(), 1);
  EXPECT_EQ(readAll(root + "/packs_index.json"), index);
  EXPECT_EQ(QDir(root + "/pack_videos").entryList(QDir::Files | QDir::Hidden), videos);
  EXPECT_NO_THROW(runTask(repo.rename(first.id(), "改名")));
  EXPECT_EQ(repo.byId(first.id())->title(), "改名");
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>

#include <QDir>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoroTimer>

#include "features/library_backup/library_backup_service.h"
#include "features/library_backup/library_fixtures.h"
#include "features/library_backup/library_startup.h"
#include "features/library_backup/no_follow_files.h"
#include "features/recording/local_take_repository.h"
#include "core/records/practice_take_dto.h"
#include "infrastructure/storage/library_write_gate.h"
#include "infrastructure/storage/file_system_error.h"
#include "support/file_fixtures.h"
#include "support/file_size_limit.h"
#include "support/run_task.h"

namespace {

using fixtures::failureOf;
using fixtures::listing;
using fixtures::mediaListing;
using fixtures::readBytes;
using fixtures::readIndex;
using fixtures::runTask;
using fixtures::writeBytes;

// Names beside the root other than the root itself.
QStringList besideRoot(const QString &root) {
  QStringList names = QDir(QFileInfo(root).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  names.removeAll(QFileInfo(root).fileName());
  return names;
}

class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixtures::makeLibrary(source, "s");
    runTask(LibraryBackupService(source).exportTo(archive));
  }

  QTemporaryDir dir;
  QString source = dir.filePath("src/kolvane");
  QString root = dir.filePath("docs/kolvane");
  QString archive = dir.filePath("s.kolvanebackup");
};

TEST_F(RestoreTest, IntoAMissingRootTheStageBecomesTheLibrary) {
  LibraryBackupService service(root);
  const BackupPreview preview = runTask(service.inspect(archive));
  EXPECT_EQ(preview, (BackupPreview{2, 1, 2, 1, 6, 0, {}, preview.totalBytes, preview.bytesNeeded}));
  EXPECT_EQ(preview.totalBytes, 6 * 1001);
  EXPECT_FALSE(QFileInfo::exists(root));

  runTask(service.restore(archive));
  EXPECT_EQ(mediaListing(root), mediaListing(source));
  const Json packs = readIndex(root, "packs_index.json");
  ASSERT_EQ(packs.size(), 2u);
  EXPECT_EQ(packs[0]["videoPath"], (root + "/pack_videos/s1.mp4").toStdString());
  EXPECT_EQ(packs[0]["angles"][0]["videoPath"], (root + "/pack_videos/s1_angle.mp4").toStdString());
  const Json takes = readIndex(root, "takes_index.json");
  EXPECT_EQ(takes[0]["referencePath"], (root + "/pack_videos/s1.mp4").toStdString());
  EXPECT_EQ(takes[0]["alignment"]["captureHostUs"], 1);  // archived clocks stay relative
  EXPECT_TRUE(besideRoot(root).isEmpty()) << besideRoot(root).join(",").toStdString();  // no previous copy
}

TEST_F(RestoreTest, MergeKeepsCurrentRowsAndAddsOnlyNewOnes) {
  fixtures::makeLibrary(root, "m");
  // The library already has one of the archive's packs (other contents) and its media.
  Json packs = readIndex(root, "packs_index.json");
  Json known = fixtures::packRow("pack_s2", root + "/pack_videos/m2.mp4");
  known["title"] = "本地版本";
  packs.push_back(known);
  fixtures::writeIndex(root, "packs_index.json", packs);
  QDir().mkpath(root + "/pack_videos");
  QFile::copy(source + "/pack_videos/s2.mp4", root + "/pack_videos/s2.mp4");
  const auto before = listing(root);

  LibraryBackupService service(root);
  const BackupPreview preview = runTask(service.inspect(archive));
  EXPECT_EQ(preview.newPacks, 1);
  EXPECT_EQ(preview.newTakes, 1);
  EXPECT_EQ(preview.reusedFiles, 1);
  EXPECT_EQ(preview.filesToAdd, 5);
  runTask(service.restore(archive));

  const Json merged = readIndex(root, "packs_index.json");
  EXPECT_EQ(fixtures::idsOf(merged), (std::set<std::string>{"pack_m1", "pack_m2", "pack_s1", "pack_s2"}));
  EXPECT_EQ(merged[2]["title"], "本地版本");
  for (const auto &[path, bytes] : mediaListing(source)) EXPECT_EQ(readBytes(root + "/" + path), bytes) << path.toStdString();
  for (const auto &[path, bytes] : before) {
    if (!path.endsWith(".json")) {
      EXPECT_EQ(readBytes(root + "/" + path), bytes) << path.toStdString();
    }
  }
  // The library as it was stays beside the root, untouched.
  const QStringList left = besideRoot(root);
  ASSERT_EQ(left.size(), 1);
  EXPECT_TRUE(left[0].endsWith(".previous"));
  EXPECT_EQ(listing(QFileInfo(root).path() + "/" + left[0]), before);

  // Restoring the same archive again changes nothing but leaves a second previous copy.
  const BackupPreview again = runTask(service.inspect(archive));
  EXPECT_EQ(again.newPacks + again.newTakes + again.filesToAdd, 0);
  runTask(service.restore(archive));
  EXPECT_EQ(besideRoot(root).size(), 2);
}

TEST_F(RestoreTest, ConflictsAreShownAndRefusedBeforeAnythingIsCreated) {
  fixtures::makeLibrary(root, "m");
  writeBytes(root + "/pack_videos/s1.mp4", QByteArray(1001, 'z'));        // same size, other bytes
  writeBytes(root + "/pack_covers/S1.jpg", "other case");                // same path but for case
  writeBytes(root + "/follow_recordings/take_s1.mp4", "other size");
  const auto before = listing(dir.filePath("docs"));

  LibraryBackupService service(root);
  const BackupPreview preview = runTask(service.inspect(archive));
  EXPECT_EQ(preview.conflictPaths,
            (QStringList{"follow_recordings/take_s1.mp4", "pack_covers/s1.jpg", "pack_videos/s1.mp4"}));
  EXPECT_EQ(failureOf(service.restore(archive)),
            std::make_pair(QString("conflict"), QString("同名素材内容不同，恢复已停止，当前库未修改")));
  EXPECT_EQ(listing(dir.filePath("docs")), before);
}

// A name that is a file on one side and a folder on the other is a conflict too.
TEST_F(RestoreTest, AFileWhereTheOtherSideHasAFolderIsAConflict) {
  writeBytes(root + "/pack_videos/ab", "a file");
  writeBytes(root + "/pack_videos/CD/e.mp4", "a file in a folder");
  const QString crafted = dir.filePath("crafted.kolvanebackup");
  writeBytes(crafted, fixtures::craftedArchive({{"pack_videos/ab/c.mp4", "x"}, {"pack_videos/cd", "y"}},
                                               Json::array({fixtures::packRow("pack_c", "pack_videos/ab/c.mp4")})));
  const auto before = listing(dir.filePath("docs"));
  LibraryBackupService service(root);
  EXPECT_EQ(runTask(service.inspect(crafted)).conflictPaths, (QStringList{"pack_videos/ab/c.mp4", "pack_videos/cd"}));
  EXPECT_EQ(failureOf(service.restore(crafted)).first, "conflict");
  EXPECT_EQ(listing(dir.filePath("docs")), before);
}

TEST_F(RestoreTest, ARowPointingOutsideTheLibraryBlocksThePlan) {
  writeBytes(dir.filePath("outside.mp4"), "x");
  fixtures::writeIndex(root, "packs_index.json", Json::array({fixtures::packRow("pack_o", dir.filePath("outside.mp4"))}));
  EXPECT_EQ(failureOf(LibraryBackupService(root).inspect(archive)).first, "external_media");
}

// Archives whose rows or paths would leave a library that can no longer be backed up (or
// walked) are refused before anything is written; the library stays exportable.
TEST_F(RestoreTest, PoisonedArchivesAreRefusedBeforeAnythingIsWritten) {
  const QByteArray bytes = "video";
  Json withoutVideo = fixtures::packRow("pack_p", "");
  withoutVideo.erase("videoPath");
  const QString deepPath = "pack_videos/" + QString("d/").repeated(1500) + "p.mp4";
  const QString longName = "pack_videos/" + QString(300, 'p') + ".mp4";
  const auto withAngle = [&](const Json &videoPath) {
    Json row = fixtures::packRow("pack_p", "pack_videos/p.mp4");
    Json angle = Json::object();
    angle["id"] = "angle_1";
    if (!videoPath.is_null()) angle["videoPath"] = videoPath;
    row["angles"] = Json::array({angle});
    return fixtures::craftedArchive({{"pack_videos/p.mp4", bytes}}, Json::array({row}));
  };
  const std::vector<std::pair<const char *, QByteArray>> cases = {
      {"angle with an empty video", withAngle("")},
      {"angle without a video", withAngle(Json())},
      {"file name of 304 bytes",
       fixtures::craftedArchive({{longName, bytes}}, Json::array({fixtures::packRow("pack_p", longName)}))},
      {"a file and a folder of one name",
       fixtures::craftedArchive({{"pack_videos/p", bytes}, {"pack_videos/p/c.mp4", bytes}},
                                Json::array({fixtures::packRow("pack_p", "pack_videos/p/c.mp4")}))},
      {"pack row without a video",
       fixtures::craftedArchive({{"pack_videos/p.mp4", bytes}}, Json::array({withoutVideo}))},
      {"take row with an empty reference",
       fixtures::craftedArchive({{"follow_recordings/t.mp4", bytes}}, Json::array(),
                                Json::array({fixtures::takeRow("take_p", "pack_p", "follow_recordings/t.mp4", "")}))},
      {"path of 1,500 segments",
       fixtures::craftedArchive({{deepPath, bytes}}, Json::array({fixtures::packRow("pack_p", deepPath)}))},
      {"id that is no plain file name",
       fixtures::craftedArchive({{"pack_videos/p.mp4", bytes}},
                                Json::array({fixtures::packRow("舞段 1.x", "pack_videos/p.mp4")}))},
  };
  fixtures::makeLibrary(root, "m");
  const QString crafted = dir.filePath("crafted.kolvanebackup");
  for (const auto &[name, archiveBytes] : cases) {
    SCOPED_TRACE(name);
    writeBytes(crafted, archiveBytes);
    const auto before = listing(dir.filePath("docs"));
    LibraryBackupService service(root);
    EXPECT_EQ(failureOf(service.inspect(crafted)).first, "invalid_backup");
    EXPECT_EQ(failureOf(service.restore(crafted)).first, "invalid_backup");
    EXPECT_EQ(listing(dir.filePath("docs")), before);
    EXPECT_NO_THROW(runTask(service.exportTo(dir.filePath("again.kolvanebackup"))));
  }
  // Optional paths left empty are no paths, for the reader as for the export: such an
  // archive restores, and the library stays exportable.
  Json emptyOptional = fixtures::packRow("pack_e", "pack_videos/e.mp4");
  for (const char *field : {"coverPath", "compareVideoPath", "lastFollowRecordingPath", "motionDatasetPath"}) {
    emptyOptional[field] = "";
  }
  writeBytes(crafted, fixtures::craftedArchive({{"pack_videos/e.mp4", bytes}}, Json::array({emptyOptional})));
  LibraryBackupService service(root);
  runTask(service.restore(crafted));
  EXPECT_EQ(readIndex(root, "packs_index.json").back()["compareVideoPath"], "");
  EXPECT_NO_THROW(runTask(service.estimateExportBytes()));
  EXPECT_NO_THROW(runTask(service.exportTo(dir.filePath("again.kolvanebackup"))));
}

// A FIFO or a folder named like an archive is refused at once as no archive, and the root
// is free afterwards.
TEST_F(RestoreTest, AFifoOrAFolderAsTheArchiveIsRefusedAtOnce) {
  fixtures::makeLibrary(root, "m");
  const fixtures::Fifo fifo(dir.filePath("pipe.kolvanebackup"));
  QDir().mkpath(dir.filePath("folder.kolvanebackup"));
  const auto before = listing(dir.filePath("docs"));
  LibraryBackupService service(root);
  const auto notABackup = std::make_pair(QString("invalid_backup"), QString("不是Kolvane备份文件"));
  for (const QString &path : {fifo.path(), dir.filePath("folder.kolvanebackup")}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(failureOf(service.inspect(path)), notABackup);
    EXPECT_EQ(failureOf(service.restore(path)), notABackup);
  }
  EXPECT_EQ(listing(dir.filePath("docs")), before);
  EXPECT_NO_THROW(runTask(service.estimateExportBytes()));
}

// The first journal write of the commit fails: nothing the restore made stays beside the
// root (neither the stage nor a part-written journal) and the library is as it was.
TEST_F(RestoreTest, AFailingFirstJournalWriteLeavesNothingBesideTheRoot) {
  struct Case {
    const char *name;
    std::function<void(const QString &pending)> fault;
    QStringList leftBeside;  // what the test itself put there
  };
  std::optional<fixtures::FileSizeLimit> limit;
  const QString pendingName = QFileInfo(LibraryBackupService(root).journalPath()).fileName() + ".pending";
  const std::vector<Case> cases = {
      {"a folder at the pending name", [](const QString &pending) { QDir().mkpath(pending); }, {pendingName}},
      {"a link at the pending name",
       [&](const QString &pending) { ASSERT_EQ(::symlink("kolvane", QFile::encodeName(pending).constData()), 0); },
       {pendingName}},
      {"a write that fails part-way", [&](const QString &) { limit.emplace(16); }, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QDir(dir.filePath("docs")).removeRecursively();
    fixtures::makeLibrary(root, "m");
    const auto before = listing(root);
    LibraryBackupService service(root);
    service.setStepHook([&](const QString &step) {
      if (step == "restore.rechecked") c.fault(service.journalPath() + ".pending");
    });
    EXPECT_ANY_THROW(runTask(service.restore(archive)));
    limit.reset();
    EXPECT_EQ(besideRoot(root), c.leftBeside);
    EXPECT_EQ(listing(root), before);
  }
}

// Every change another writer makes while the stage is built stops the restore, the
// stage is removed and the library stays as the writer left it.
TEST_F(RestoreTest, ChangesWhileStagingStopTheRestore) {
  struct Case {
    const char *step;
    std::function<void()> change;
    QString code;
    QString message;
  };
  const std::vector<Case> cases = {
      {"restore.stage", [&] { writeBytes(root + "/packs_index.json", "[]"); }, "library_changed",
       "练习库在恢复期间发生变化，原库未修改"},
      {"restore.checked", [&] { writeBytes(root + "/pack_videos/s1.mp4", "new file with an archive path"); },
       "library_changed", "当前库在恢复准备期间有更新，已停止提交"},
      {"restore.cloned", [&] { writeBytes(root + "/recording_recovery/take_x.json", "{}"); }, "recovery_pending",
       "仍有待恢复的录像，请先完成录像保存"},
      {"restore.rechecked", [&] { writeBytes(root + "/takes_index.json", "[]"); }, "library_changed",
       "当前记录在提交前改变，已停止恢复"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.step);
    QDir(dir.filePath("docs")).removeRecursively();
    fixtures::makeLibrary(root, "m");
    LibraryBackupService service(root);
    std::map<QString, QByteArray> expected;
    service.setStepHook([&](const QString &step) {
      if (step != c.step) return;
      c.change();
      expected = listing(root);
    });
    EXPECT_EQ(failureOf(service.restore(archive)), std::make_pair(c.code, c.message));
    EXPECT_EQ(listing(root), expected);
    EXPECT_TRUE(besideRoot(root).isEmpty()) << besideRoot(root).join(",").toStdString();
  }
}

// A reused file that changes in the stage copy is caught before the commit.
TEST_F(RestoreTest, ReusedCopyIsHashedAgainInTheStage) {
  QDir().mkpath(root + "/pack_videos");
  QFile::copy(source + "/pack_videos/s1.mp4", root + "/pack_videos/s1.mp4");
  LibraryBackupService service(root);
  service.setStepHook([&](const QString &step) {
    if (step != "restore.checked") return;
    for (const QString &name : besideRoot(root)) {
      if (name.endsWith(".stage")) writeBytes(QFileInfo(root).path() + "/" + name + "/pack_videos/s1.mp4", QByteArray(1001, 'q'));
    }
  });
  EXPECT_EQ(failureOf(service.restore(archive)),
            std::make_pair(QString("library_changed"), QString("现有素材在复制期间有变化，已保留原库")));
  EXPECT_TRUE(besideRoot(root).isEmpty());
}

// A fault after any step of a restore, then the recovery of the next start: nothing of
// the library or of the archive is lost, and a later restore completes the merge.
TEST_F(RestoreTest, FaultAfterEveryStepLosesNothing) {
  const QStringList steps = {"restore.planned",   "restore.stage",       "restore.cloned",     "restore.payload",
                             "restore.indexes",   "restore.checked",     "restore.rechecked",  "restore.prepared",
                             "restore.rootMoved", "restore.originalMoved", "restore.stageMoved", "restore.committed",
                             "restore.removeJournal"};
  for (const QString &at : steps) {
    SCOPED_TRACE(at.toStdString());
    QDir(dir.filePath("docs")).removeRecursively();
    fixtures::makeLibrary(root, "m");
    const auto original = mediaListing(root);
    const auto ids = fixtures::idsOf(readIndex(root, "packs_index.json"));
    {
      LibraryBackupService service(root);
      service.setStepHook([&](const QString &step) {
        if (step == at) throw std::runtime_error("injected fault");
      });
      try {
        runTask(service.restore(archive));
      } catch (const std::runtime_error &) {
      }
    }
    LibraryBackupService next(root);
    runTask(next.recoverInterruptedRestore());
    EXPECT_FALSE(QFileInfo::exists(next.journalPath()));
    for (const auto &[path, bytes] : original) EXPECT_EQ(readBytes(root + "/" + path), bytes) << path.toStdString();
    const auto now = fixtures::idsOf(readIndex(root, "packs_index.json"));
    EXPECT_TRUE(std::includes(now.begin(), now.end(), ids.begin(), ids.end()));

    runTask(next.restore(archive));
    for (const auto &[path, bytes] : mediaListing(source)) EXPECT_EQ(readBytes(root + "/" + path), bytes);
    EXPECT_EQ(readIndex(root, "packs_index.json").size(), 4u);
    EXPECT_EQ(readIndex(root, "takes_index.json").size(), 2u);
  }
}

TEST_F(RestoreTest, JournalLeftAfterTheCommitIsNotAFailure) {
  fixtures::makeLibrary(root, "m");
  LibraryBackupService service(root);
  service.setStepHook([&](const QString &step) {
    if (step == "restore.removeJournal") throw std::runtime_error("cannot delete");
  });
  runTask(service.restore(archive));
  EXPECT_TRUE(readBytes(service.journalPath()).contains(R"("phase":"committed")"));
  EXPECT_EQ(failureOf(service.inspect(archive)).first, "recovery_pending");
  EXPECT_TRUE(runTask(service.recoverInterruptedRestore()));
  EXPECT_EQ(readIndex(root, "packs_index.json").size(), 4u);
  EXPECT_FALSE(runTask(service.recoverInterruptedRestore()));
}

// Between the two renames the root is absent: the write gate is closed for the whole
// commit, so no pack or take write can make a new root there.
TEST_F(RestoreTest, TheWriteGateIsClosedWhileTheDirectoriesAreSwapped) {
  fixtures::makeLibrary(root, "m");
  LibraryBackupService service(root);
  std::vector<bool> closed;
  service.setStepHook([&](const QString &step) {
    if (step == "restore.prepared" || step == "restore.rootMoved" || step == "restore.stageMoved" ||
        step == "restore.committed") {
      closed.push_back(LibraryWriteGate::forRoot(root).isClosed());
    }
  });
  runTask(service.restore(archive));
  EXPECT_EQ(closed, (std::vector<bool>{true, true, true, true}));
  EXPECT_FALSE(LibraryWriteGate::forRoot(root).isClosed());
}

QCoro::Task<void> saveTake(LocalTakeRepository *takes, PracticeTake take) {
  QCoro::Task<PracticeTake> saved = takes->save(take);
  co_await saved;
}

// Take saves that keep coming during a restore (each writes the root's take index and a
// video) wait while the root is absent: the restore commits, every take is saved into the
// merged library, and the next start finds nothing to recover.
TEST_F(RestoreTest, TakeSavesDuringTheSwapWaitForTheGate) {
  fixtures::makeLibrary(root, "m");
  LocalTakeRepository takes(root);
  LibraryBackupService service(root);
  int calls = 0;
  std::vector<QCoro::Task<void>> saves;
  QTimer writer;
  service.setStepHook([&](const QString &step) {
    // Saves start once the stage is checked (earlier ones would rightly stop the restore
    // as a change of the library) and go on through the commit.
    if (step == "restore.rechecked") QMetaObject::invokeMethod(&writer, [&] { writer.start(); }, Qt::QueuedConnection);
    // Widens the window in which the root is absent.
    if (step == "restore.rootMoved" || step == "restore.stageMoved") QThread::msleep(30);
  });
  writer.setInterval(2);
  QObject::connect(&writer, &QTimer::timeout, [&] {
    const std::string id = "take_w" + std::to_string(++calls);
    const QString video = dir.filePath(QString::fromStdString("recordings/" + id + ".mp4"));
    writeBytes(video, "recording");
    saves.push_back(saveTake(&takes, PracticeTakeDto::decode(fixtures::takeRow(id, "pack_m1", video, root + "/pack_videos/m1.mp4"))));
  });
  runTask(service.restore(archive));
  fixtures::pumpEvents(20);
  writer.stop();
  for (QCoro::Task<void> &save : saves) runTask(std::move(save));
  EXPECT_GT(calls, 3);
  EXPECT_FALSE(runTask(service.recoverInterruptedRestore()));
  EXPECT_EQ(readIndex(root, "packs_index.json").size(), 4u);
  EXPECT_EQ(readIndex(root, "takes_index.json").size(), 2u + std::size_t(calls));
  for (const auto &[path, bytes] : mediaListing(source)) EXPECT_EQ(readBytes(root + "/" + path), bytes);
}

// ---- recovery decision table ------------------------------------------------------

struct Layout {
  bool root;
  bool previous;
  bool stage;
};

struct RecoveryRow {
  const char *name;
  const char *phase;
  bool hadRoot;
  Layout before;
  // Expected: failure message (empty = handled), then the folders afterwards by content.
  QString failure;
  // "old", "merged" or "" (absent) for root, previous copy and stage afterwards.
  const char *rootAfter;
  const char *previousAfter;
  const char *stageAfter;
};

TEST(RestoreRecovery, DecisionTable) {
  const QString ambiguous = "恢复目录状态不明确，文件保持原样";
  const QString inconsistent = "恢复日志与当前目录状态不一致，全部文件保持原样";
  // Before: the root holds "old" unless only the merged copy can be there (see rows).
  const std::vector<RecoveryRow> rows = {
      {"prepared, crash before the first rename", "prepared", true, {true, false, true}, "", "old", "", ""},
      {"prepared, crash during the first rename", "prepared", true, {false, true, true}, "", "old", "", ""},
      {"prepared, no root before, stage built", "prepared", false, {false, false, true}, "", "", "", ""},
      {"prepared, root and previous copy", "prepared", true, {true, true, true}, inconsistent, "merged", "old", "merged"},
      {"prepared, no root before but a root now", "prepared", false, {true, false, true}, inconsistent, "merged", "", "merged"},
      {"original_moved, before the second rename", "original_moved", true, {false, true, true}, "", "old", "", "merged"},
      {"original_moved, after the second rename", "original_moved", true, {true, true, false}, "", "old", "", "merged"},
      {"original_moved, all three present", "original_moved", true, {true, true, true}, ambiguous, "merged", "old", "merged"},
      {"original_moved, both copies missing", "original_moved", true, {false, false, true},
       "原库和恢复前副本均缺失，未自动清理任何文件", "", "", "merged"},
      {"original_moved, no root before, swapped in", "original_moved", false, {true, false, false}, "", "", "", "merged"},
      {"original_moved, no root before, root and stage", "original_moved", false, {true, false, true}, ambiguous, "merged",
       "", "merged"},
      {"original_moved, no root before, not swapped", "original_moved", false, {false, false, true}, "", "", "", "merged"},
      {"committed", "committed", true, {true, true, false}, "", "merged", "old", ""},
      {"committed but the root is missing", "committed", true, {false, true, false}, "恢复后的目录缺失，恢复前副本保持原样", "",
       "old", ""},
  };
  const QString token = "0123456789abcdef0123456789abcdef";
  for (const RecoveryRow &row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir dir;
    const QString root = dir.filePath("kolvane");
    LibraryBackupService service(root);
    const QString previous = service.previousCopyPath(token);
    const QString stage = service.stagePath(token);
    // In the rows where the root and the previous copy both exist, the root is the merged copy.
    const bool rootIsMerged = row.before.root && (row.before.previous || !row.hadRoot);
    if (row.before.root) writeBytes(root + "/pack_videos/" + (rootIsMerged ? "merged" : "old") + ".mp4", "x");
    if (row.before.previous) writeBytes(previous + "/pack_videos/old.mp4", "x");
    if (row.before.stage) writeBytes(stage + "/pack_videos/merged.mp4", "x");
    Json journal = Json::object();
    journal["schemaVersion"] = 1;
    journal["rootName"] = "kolvane";
    journal["token"] = token.toStdString();
    journal["hadRoot"] = row.hadRoot;
    journal["phase"] = row.phase;
    writeBytes(service.journalPath(), dumpJsonBytes(journal));

    const auto result = failureOf(service.recoverInterruptedRestore());
    if (row.failure.isEmpty()) {
      EXPECT_TRUE(result.first.isEmpty()) << result.second.toStdString();
      EXPECT_FALSE(QFileInfo::exists(service.journalPath()));
    } else {
      EXPECT_EQ(result, std::make_pair(QString("invalid_journal"), row.failure));
      EXPECT_TRUE(QFileInfo::exists(service.journalPath()));
    }
    const auto content = [](const QString &folder) -> std::string {
      if (!QFileInfo::exists(folder)) return "";
      return QFileInfo::exists(folder + "/pack_videos/old.mp4") ? "old" : "merged";
    };
    EXPECT_EQ(content(root), row.rootAfter);
    EXPECT_EQ(content(previous), row.previousAfter);
    EXPECT_EQ(content(stage), row.stageAfter);
  }
}

TEST(RestoreRecovery, JournalsThatAreRefusedTouchNothing) {
  struct Case {
    const char *name;
    std::function<void(const QString &journal, const QString &stage)> make;
    QString code;
    QString message;
  };
  const auto journalText = [](const char *rootName, const char *token) {
    return QByteArray(R"({"schemaVersion":1,"rootName":")") + rootName + R"(","token":")" + token +
           R"(","hadRoot":true,"phase":"prepared"})";
  };
  const char *token = "0123456789abcdef0123456789abcdef";
  const std::vector<Case> cases = {
      {"journal is a folder", [](const QString &j, const QString &) { QDir().mkpath(j); }, "invalid_journal",
       "恢复日志不是普通文件，未修改练习库"},
      {"journal is broken JSON", [](const QString &j, const QString &) { writeBytes(j, "{"); }, "invalid_backup",
       "索引JSON损坏，原文件保持不变"},
      {"other root name", [&](const QString &j, const QString &) { writeBytes(j, journalText("other", token)); },
       "invalid_journal", "恢复日志无效，文件保持原样，请先保留备份"},
      {"upper-case token",
       [&](const QString &j, const QString &) { writeBytes(j, journalText("kolvane", "0123456789ABCDEF0123456789abcdef")); },
       "invalid_journal", "恢复日志无效，文件保持原样，请先保留备份"},
      {"unknown phase",
       [&](const QString &j, const QString &) {
         QByteArray text = journalText("kolvane", token);
         writeBytes(j, text.replace("prepared", "done"));
       },
       "invalid_journal", "恢复日志无效，文件保持原样，请先保留备份"},
      {"a file named like the stage",
       [&](const QString &j, const QString &stage) {
         writeBytes(j, journalText("kolvane", token));
         writeBytes(stage, "file");
       },
       "invalid_backup", "目录不是普通文件夹，原文件保持不变"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString root = dir.filePath("kolvane");
    writeBytes(root + "/pack_videos/old.mp4", "x");
    LibraryBackupService service(root);
    c.make(service.journalPath(), service.stagePath(token));
    const auto before = listing(dir.path());
    EXPECT_EQ(failureOf(service.recoverInterruptedRestore()), std::make_pair(c.code, c.message));
    EXPECT_EQ(listing(dir.path()), before);
    // Until the journal is dealt with, every other operation refuses.
    if (c.code == "invalid_journal" && QFileInfo(service.journalPath()).isFile()) {
      EXPECT_EQ(failureOf(service.estimateExportBytes()),
                std::make_pair(QString("recovery_pending"), QString("仍有待恢复的目录操作，请重新打开App完成恢复")));
    }
  }
}

// The app's prepare step: a restore interrupted after its first rename is rolled back
// before the library is read, and a clean library is left alone without being created.
TEST(RestoreRecovery, PrepareStepRollsBackBeforeTheLibraryIsRead) {
  QTemporaryDir dir;
  const QString root = dir.filePath("kolvane");
  LibraryBackupService service(root);
  const QString token = "00112233445566778899aabbccddeeff";
  writeBytes(service.previousCopyPath(token) + "/packs_index.json", "[]");
  writeBytes(service.stagePath(token) + "/packs_index.json", "[]");
  writeBytes(service.journalPath(), R"({"schemaVersion":1,"rootName":"kolvane","token":")" + token.toUtf8() +
                                        R"(","hadRoot":true,"phase":"original_moved"})");
  EXPECT_TRUE(runTask(recoverLibraryBeforeLoad(root)));
  EXPECT_TRUE(QFileInfo(root + "/packs_index.json").isFile());
  EXPECT_FALSE(QFileInfo::exists(service.journalPath()));

  const QString untouched = dir.filePath("fresh/kolvane");
  EXPECT_FALSE(runTask(recoverLibraryBeforeLoad(untouched)));
  EXPECT_FALSE(QFileInfo::exists(untouched));
}

// A restore killed before its journal leaves an unfinished stage and maybe a part-written
// journal; recovery removes exactly those, and keeps what a rollback or a finished restore
// leaves (the merged copy under its stage name, the previous copy) and anything else there.
TEST(RestoreRecovery, RemovesOnlyWhatARestoreLeftBeforeItsJournal) {
  QTemporaryDir dir;
  const QString source = dir.filePath("src/kolvane");
  const QString root = dir.filePath("docs/kolvane");
  const QString archive = dir.filePath("s.kolvanebackup");
  fixtures::makeLibrary(source, "s");
  runTask(LibraryBackupService(source).exportTo(archive));
  fixtures::makeLibrary(root, "m");
  LibraryBackupService service(root);
  const QString unfinished = service.stagePath("0123456789abcdef0123456789abcdef");
  // A copy of a stage as it is while being built, taken before the restore goes on.
  service.setStepHook([&](const QString &step) {
    if (step != "restore.indexes") return;
    for (const QString &name : besideRoot(root)) {
      if (!name.endsWith(".stage")) continue;
      QDir().mkpath(unfinished);
      UniqueFd from = openFolder(QFileInfo(root).path() + "/" + name);
      UniqueFd to = openFolder(unfinished);
      cloneTree(from.get(), to.get(), name, unfinished);
    }
  });
  runTask(service.restore(archive));
  service.setStepHook({});
  ASSERT_TRUE(QFileInfo::exists(unfinished));
  QStringList finished = besideRoot(root);
  finished.removeAll(QFileInfo(unfinished).fileName());
  ASSERT_EQ(finished.size(), 1);  // the previous copy

  const QString kept = service.stagePath("ffffffffffffffffffffffffffffffff");
  writeBytes(kept + "/packs_index.json", "[]");
  // Killed between making a stage and marking it: an empty stage goes too.
  const QString empty = service.stagePath("00000000000000000000000000000000");
  QDir().mkpath(empty);
  writeBytes(service.journalPath() + ".pending", R"({"schemaVersion":1,"rootN)");
  writeBytes(QFileInfo(root).path() + "/notes.stage/a.txt", "mine");
  const auto library = listing(root);

  EXPECT_FALSE(runTask(service.recoverInterruptedRestore()));
  // Of all these, only the unmarked stage is a merged copy kept on purpose.
  EXPECT_EQ(runTask(service.keptRestoreCopies()), (std::vector<KeptRestoreCopy>{{kept, 2}}));
  QStringList expected{finished[0], QFileInfo(kept).fileName(), "notes.stage"};
  expected.sort();
  QStringList left = besideRoot(root);
  left.sort();
  EXPECT_EQ(left, expected);
  EXPECT_EQ(listing(root), library);
}

TEST(RestoreRecovery, PrefixDependsOnlyOnTheFolderName) {
  QTemporaryDir a;
  QTemporaryDir b;
  const QString ja = QFileInfo(LibraryBackupService(a.filePath("kolvane")).journalPath()).fileName();
  const QString jb = QFileInfo(LibraryBackupService(b.filePath("x/../kolvane")).journalPath()).fileName();
  EXPECT_EQ(ja, jb);
  EXPECT_TRUE(ja.startsWith(".kolvane-restore-"));
  EXPECT_EQ(ja.size(), QString(".kolvane-restore-").size() + 12 + QString(".journal.json").size());
}

TEST(DeleteTree, NeverFollowsALinkOut) {
  QTemporaryDir dir;
  writeBytes(dir.filePath("outside/keep.mp4"), "keep");
  writeBytes(dir.filePath("tree/a/b.mp4"), "gone");
  ASSERT_EQ(::symlink(dir.filePath("outside").toUtf8().constData(), dir.filePath("tree/a/folder_link").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink(dir.filePath("outside/keep.mp4").toUtf8().constData(), dir.filePath("tree/file_link").toUtf8().constData()), 0);
  ASSERT_EQ(::symlink(dir.filePath("outside").toUtf8().constData(), dir.filePath("top_link").toUtf8().constData()), 0);
  deleteTree(dir.filePath("tree"));
  deleteTree(dir.filePath("top_link"));  // a link in the folder's place goes, its target stays
  EXPECT_FALSE(QFileInfo::exists(dir.filePath("tree")));
  EXPECT_FALSE(QFileInfo(dir.filePath("top_link")).isSymLink());
  EXPECT_EQ(readBytes(dir.filePath("outside/keep.mp4")), "keep");
}

TEST(LibraryWriteGate, CloseWaitsForPassesAndHoldsNewWriters) {
  QTemporaryDir dir;
  LibraryWriteGate &gate = LibraryWriteGate::forRoot(dir.filePath("kolvane"));
  std::vector<std::string> order;
  auto writer = [&](std::string name, int holdMs) -> QCoro::Task<void> {
    LibraryWriteGate::EnterAwaiter entering = gate.enter();
    LibraryWriteGate::Pass pass = co_await entering;
    order.push_back(name + " in");
    QTimer hold;
    hold.setSingleShot(true);
    hold.start(holdMs);
    co_await hold;
    order.push_back(name + " out");
  };
  auto closer = [&]() -> QCoro::Task<void> {
    LibraryWriteGate::CloseAwaiter closing = gate.close();
    LibraryWriteGate::Closure closure = co_await closing;
    order.push_back("closed");
    QTimer hold;
    hold.setSingleShot(true);
    hold.start(20);
    co_await hold;
    order.push_back("reopened");
  };
  QCoro::Task<void> a = writer("a", 30);   // in at once
  QCoro::Task<void> c = closer();          // waits for a
  QCoro::Task<void> b = writer("b", 0);    // waits behind the close
  EXPECT_EQ(gate.waitingWriters(), 1);
  EXPECT_EQ(gate.passes(), 1);
  runTask(std::move(a));
  runTask(std::move(c));
  runTask(std::move(b));
  EXPECT_EQ(order, (std::vector<std::string>{"a in", "a out", "closed", "reopened", "b in", "b out"}));
  EXPECT_FALSE(gate.isClosed());
  EXPECT_EQ(gate.passes(), 0);
}

// Writers and the restore meet at one gate however they spell the root. The root's own
// name is not followed: a restore renames it, and a link there is renamed with it.
TEST(LibraryWriteGate, OneGatePerRootHoweverItIsSpelled) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir().mkpath(dir.filePath("real")));
  ASSERT_TRUE(QDir().mkpath(dir.filePath("elsewhere")));
  ASSERT_TRUE(QFile::link(dir.filePath("real"), dir.filePath("link")));
  LibraryWriteGate &gate = LibraryWriteGate::forRoot(dir.filePath("real/kolvane"));
  EXPECT_EQ(&LibraryWriteGate::forRoot(dir.filePath("link/kolvane")), &gate);
  EXPECT_EQ(&LibraryWriteGate::forRoot(dir.filePath("link/../real/./kolvane/")), &gate);
  ASSERT_TRUE(QFile::link(dir.filePath("elsewhere"), dir.filePath("real/kolvane")));
  EXPECT_EQ(&LibraryWriteGate::forRoot(dir.filePath("link/kolvane")), &gate);
  EXPECT_NE(&LibraryWriteGate::forRoot(dir.filePath("real/other")), &gate);
}

}  // namespace

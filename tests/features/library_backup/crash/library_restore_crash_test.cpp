#include <iostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include "features/library_backup/library_backup_service.h"
#include "features/library_backup/library_fixtures.h"
#include "features/library_backup/no_follow_files.h"
#include "support/run_task.h"

namespace {

using fixtures::mediaListing;
using fixtures::readBytes;
using fixtures::readIndex;
using fixtures::runTask;

constexpr int kMediaBytes = 3 << 20;

// Names beside the root other than the root itself.
QStringList besideRoot(const QString &root) {
  QStringList names = QDir(QFileInfo(root).path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
  names.removeAll(QFileInfo(root).fileName());
  return names;
}

// Runs the restore runner to its end, or until it kills itself at `killAt`.
void runRunner(const QString &root, const QString &archive, const QString &killAt) {
  QProcess runner;
  QStringList args{root, archive};
  if (!killAt.isEmpty()) args.append(killAt);
  runner.start(QStringLiteral(RESTORE_RUNNER), args);
  ASSERT_TRUE(runner.waitForStarted());
  ASSERT_TRUE(runner.waitForFinished(60000));
}

// A restore process killed with SIGKILL at random moments, followed by the recovery of
// the next start, never loses a pack, a take or a media file: the library is either the
// one before the restore or the complete merge.
TEST(LibraryRestoreCrash, KilledRestoreIsRecoveredWithoutLoss) {
  QTemporaryDir dir;
  const QString source = dir.filePath("src/kolvane");
  const QString root = dir.filePath("docs/kolvane");
  const QString archive = dir.filePath("s.kolvanebackup");
  fixtures::makeLibrary(source, "s", kMediaBytes);
  runTask(LibraryBackupService(source).exportTo(archive));
  const auto archived = mediaListing(source);

  const auto runRestore = [&](int killAfterMs) {
    QProcess runner;
    runner.start(QStringLiteral(RESTORE_RUNNER), {root, archive});
    EXPECT_TRUE(runner.waitForStarted());
    if (killAfterMs >= 0) {
      QThread::msleep(static_cast<unsigned long>(killAfterMs));
      runner.kill();
    }
    EXPECT_TRUE(runner.waitForFinished(60000));
    return runner.exitStatus() == QProcess::NormalExit && runner.exitCode() == 0;
  };

  // One whole restore sets the time range of the kills.
  fixtures::makeLibrary(root, "m", kMediaBytes);
  QElapsedTimer clock;
  clock.start();
  ASSERT_TRUE(runRestore(-1));
  const int fullMs = static_cast<int>(clock.elapsed());

  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  int rolledBack = 0;
  int merged = 0;
  int journals = 0;
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    QDir(dir.filePath("docs")).removeRecursively();
    fixtures::makeLibrary(root, "m", kMediaBytes);
    const auto original = mediaListing(root);
    const auto packIds = fixtures::idsOf(readIndex(root, "packs_index.json"));
    const auto takeIds = fixtures::idsOf(readIndex(root, "takes_index.json"));

    runRestore(static_cast<int>(random.bounded(fullMs + 20)));
    LibraryBackupService next(root);
    bool recovered = false;
    ASSERT_NO_THROW(recovered = runTask(next.recoverInterruptedRestore()));
    journals += recovered ? 1 : 0;
    ASSERT_FALSE(QFileInfo::exists(next.journalPath()));
    // Beside the root at most the previous copy of a finished merge, or the merged copy a
    // rollback keeps under its stage name; never a half-built stage or a journal file.
    const QStringList beside = besideRoot(root);
    ASSERT_LE(beside.size(), 1) << beside.join(' ').toStdString();
    QString leftStage;
    for (const QString &name : beside) {
      ASSERT_TRUE(name.endsWith(".previous") || name.endsWith(".stage")) << name.toStdString();
      if (name.endsWith(".stage")) leftStage = QFileInfo(root).path() + "/" + name;
    }
    // A merged copy kept on purpose is reported with its place and size, for the page to show.
    std::vector<KeptRestoreCopy> kept;
    if (!leftStage.isEmpty()) kept.push_back({leftStage, treeBytes(leftStage)});
    ASSERT_EQ(runTask(next.keptRestoreCopies()), kept);
    if (!leftStage.isEmpty()) ASSERT_GT(kept[0].bytes, 6 * kMediaBytes);

    for (const auto &[path, bytes] : original) ASSERT_EQ(readBytes(root + "/" + path), bytes) << path.toStdString();
    const auto packsNow = fixtures::idsOf(readIndex(root, "packs_index.json"));
    const auto takesNow = fixtures::idsOf(readIndex(root, "takes_index.json"));
    ASSERT_TRUE(std::includes(packsNow.begin(), packsNow.end(), packIds.begin(), packIds.end()));
    ASSERT_TRUE(std::includes(takesNow.begin(), takesNow.end(), takeIds.begin(), takeIds.end()));
    if (packsNow.size() == packIds.size()) {
      ++rolledBack;
      ASSERT_EQ(takesNow.size(), takeIds.size());
      ASSERT_EQ(mediaListing(root), original);
      ASSERT_TRUE(beside.isEmpty() || !leftStage.isEmpty()) << "a rollback keeps no previous copy";
      if (!leftStage.isEmpty()) ASSERT_EQ(readIndex(leftStage, "packs_index.json").size(), packIds.size() + 2);
    } else {
      ++merged;
      ASSERT_TRUE(leftStage.isEmpty()) << leftStage.toStdString();
      ASSERT_EQ(packsNow.size(), packIds.size() + 2);
      ASSERT_EQ(takesNow.size(), takeIds.size() + 1);
      for (const auto &[path, bytes] : archived) ASSERT_EQ(readBytes(root + "/" + path), bytes) << path.toStdString();
    }
    // The archive is still whole: a restore after the recovery completes the merge.
    if (round % 10 == 0) {
      runTask(next.restore(archive));
      for (const auto &[path, bytes] : archived) ASSERT_EQ(readBytes(root + "/" + path), bytes);
    }
  }
  std::cout << "full restore " << fullMs << " ms; rolled back " << rolledBack << ", merged " << merged << ", journals found "
            << journals << "\n";
}

// A restore killed at any step before its journal exists leaves a stage (a full copy of the
// library) with nothing naming it; the recovery of the next start removes it, and the
// library is the one before the restore.
TEST(LibraryRestoreCrash, KilledBeforeTheJournalLeavesNothingBesideTheRoot) {
  QTemporaryDir dir;
  const QString source = dir.filePath("src/kolvane");
  const QString root = dir.filePath("docs/kolvane");
  const QString archive = dir.filePath("s.kolvanebackup");
  fixtures::makeLibrary(source, "s");
  runTask(LibraryBackupService(source).exportTo(archive));
  for (const char *step : {"restore.planned", "restore.stage", "restore.cloned", "restore.payload", "restore.indexes",
                           "restore.checked", "restore.rechecked"}) {
    SCOPED_TRACE(step);
    QDir(dir.filePath("docs")).removeRecursively();
    fixtures::makeLibrary(root, "m");
    const auto before = fixtures::listing(root);
    runRunner(root, archive, QString::fromLatin1(step));
    EXPECT_FALSE(runTask(LibraryBackupService(root).recoverInterruptedRestore()));
    EXPECT_EQ(besideRoot(root), QStringList()) << besideRoot(root).join(' ').toStdString();
    EXPECT_EQ(fixtures::listing(root), before);
  }
}

}  // namespace

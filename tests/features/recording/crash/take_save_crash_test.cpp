#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include "support/killed_process.h"
#include "support/run_task.h"

#include "features/recording/local_take_repository.h"

// A process saving takes is killed at random moments, many times over. After every kill
// the next operation succeeds; it lists every take whose save was confirmed, takes appear
// in save order without gaps, each listed video is a complete copy, and no journal is
// left that could be finished.
TEST(TakeSaveCrash, KilledSavesAreFinishedOrLeaveNoTrace) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("kolvane"));
  const QString recording = dir.filePath(QStringLiteral("recording.mp4"));
  QByteArray bytes(3 << 20, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
  {
    QFile f(recording);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);

  int next = 0;
  int leftovers = 0;  // kills that left a journal, a pending journal or a partial copy
  // On a loaded machine the saver may be killed before it starts saving: go on past
  // the planned rounds (with a wider window) until a kill has landed inside a save.
  const int plannedRounds = 30;
  const int maxRounds = 300;
  int rounds = 0;
  for (int round = 0; round < maxRounds && (round < plannedRounds || leftovers == 0); ++round) {
    rounds = round + 1;
    const int window = round < plannedRounds ? 170 : 800;
    SCOPED_TRACE("round " + std::to_string(round));
    std::optional<int> confirmed;
    ASSERT_NO_FATAL_FAILURE(fixtures::runAndKill(QStringLiteral(TAKE_SAVE_WRITER),
                                                 {root, recording, QString::number(next)},
                                                 30 + random.bounded(window), &confirmed));
    const QDir journals(root + "/recording_recovery");
    const QDir videos(root + "/follow_recordings");
    if (!journals.isEmpty(QDir::Files) || !videos.entryList({"*.partial"}, QDir::Files).isEmpty()) ++leftovers;

    LocalTakeRepository repository(root);
    const auto takes = fixtures::runTask(repository.listForPack(QStringLiteral("pack_1")));
    const int listed = int(takes.size());
    if (confirmed) {
      EXPECT_GE(listed, *confirmed + 1);
    }
    EXPECT_LE(listed, (confirmed ? *confirmed : next - 1) + 2);
    for (int i = 0; i < listed; ++i) {
      // newest first
      const PracticeTake &take = takes[size_t(listed - 1 - i)];
      ASSERT_EQ(take.id(), QStringLiteral("take_%1").arg(i));
      QFile video(take.videoPath());
      ASSERT_TRUE(video.open(QIODevice::ReadOnly)) << take.videoPath().toStdString();
      ASSERT_EQ(video.size(), bytes.size()) << take.id().toStdString();
      if (i >= next - 2) {
        EXPECT_EQ(video.readAll(), bytes) << take.id().toStdString();
      }
    }
    EXPECT_TRUE(journals.isEmpty(QDir::Files | QDir::Hidden)) << journals.entryList().join(' ').toStdString();
    next = listed;
  }
  std::cout << "rounds " << rounds << ", takes " << next << ", kills that left work behind " << leftovers
            << "\n";
  // The kills must land inside saves for the test to prove anything.
  EXPECT_GT(leftovers, 0);
}

#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include "support/killed_process.h"
#include "support/no_covers.h"
#include "support/run_task.h"

#include "core/json/json.h"
#include "features/media_library/local_pack_repository.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/video_thumbnail_service.h"

namespace {

using fixtures::NoCovers;

QByteArray recordingBytes() {
  QByteArray bytes(3 << 20, '\0');
  for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 + i / 4096);
  return bytes;
}

}  // namespace

// A process saving takes is killed at random moments, many times over. After every kill
// the next operation succeeds; it lists every take whose save was confirmed, takes appear
// in save order without gaps, each listed video is a complete copy, and no journal is
// left that could be finished.
TEST(TakeSaveCrash, KilledSavesAreFinishedOrLeaveNoTrace) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("kolvane"));
  const QString recording = dir.filePath(QStringLiteral("recording.mp4"));
  const QByteArray bytes = recordingBytes();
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
    // A journal a kill left is the take's row as it will be stored, then the recorder's file.
    for (const QString &name : journals.entryList({"*.json"}, QDir::Files)) {
      QFile file(journals.filePath(name));
      ASSERT_TRUE(file.open(QIODevice::ReadOnly));
      const Json journal = parseJson(file.readAll());
      EXPECT_EQ(journal["videoPath"], jsonText(videos.filePath(QFileInfo(name).completeBaseName() + ".mp4")));
      EXPECT_EQ(journal["pendingSourcePath"], jsonText(recording));
      EXPECT_EQ(journal.size(), 14u);  // the 13 keys of the row, then the source
      EXPECT_EQ(std::prev(journal.end()).key(), "pendingSourcePath");
    }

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

// A process that saves and deletes takes is killed at random moments. A kill between a
// delete's index write and its unlink leaves a video no row names, listed for removal; the
// first load of the library removes it, so after every kill and load each video in
// "follow_recordings" is named by a take row or by the journal of a save the next
// operation finishes, or was kept by a pack delete that keeps its takes. Those kept
// videos stay through every later kill and load.
TEST(TakeSaveCrash, KilledDeletesLeaveNoVideoAfterTheFirstLoad) {
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("kolvane"));
  const QString recording = dir.filePath(QStringLiteral("recording.mp4"));
  {
    QFile f(recording);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(recordingBytes());
  }
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);
  const QString removals = root + "/" + LocalTakeRepository::removalsFileName();
  int next = 0;
  int orphans = 0;      // kills that left a video named by nothing
  int interrupted = 0;  // kills that left the removals list of a delete
  QStringList kept;     // the videos of confirmed takes whose pack was deleted keeping them
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::optional<int> confirmed;
    ASSERT_NO_FATAL_FAILURE(fixtures::runAndKill(QStringLiteral(TAKE_SAVE_WRITER),
                                                 {root, recording, QString::number(next), QStringLiteral("delete")},
                                                 30 + random.bounded(170), &confirmed));
    // Numbers 3k + 2 are the takes whose pack is deleted with their videos kept.
    for (int n = next; confirmed && n <= *confirmed; ++n) {
      if (n % 3 == 2 && !kept.contains(QStringLiteral("take_%1.mp4").arg(n))) kept << QStringLiteral("take_%1.mp4").arg(n);
    }
    if (confirmed) next = *confirmed + 1;
    const QDir videos(root + "/follow_recordings");
    const auto namedVideos = [&] {
      QStringList named;
      const QDir journals(root + "/recording_recovery");
      for (const QString &name : journals.entryList({"*.json"}, QDir::Files)) {
        named << QFileInfo(name).completeBaseName() + ".mp4";
      }
      const QString index = root + "/takes_index.json";
      QFile file(index);
      if (file.open(QIODevice::ReadOnly)) {
        for (const Json &row : parseJson(file.readAll())) {
          named << QFileInfo(QString::fromStdString(row["videoPath"].get<std::string>())).fileName();
        }
      }
      return named;
    };
    const QStringList before = videos.entryList({"*.mp4"}, QDir::Files);
    const QStringList namedBefore = namedVideos();
    for (const QString &name : before) orphans += namedBefore.contains(name) || kept.contains(name) ? 0 : 1;
    interrupted += QFile::exists(removals) ? 1 : 0;

    LocalPackRepository packs(std::make_shared<NoCovers>(), root);
    fixtures::runTask(packs.load());
    const QStringList named = namedVideos();
    for (const QString &name : videos.entryList(QDir::Files)) {
      EXPECT_TRUE(named.contains(name) || kept.contains(name))
          << name.toStdString() << " is named by no take row or journal and was not kept";
    }
    for (const QString &name : std::as_const(kept)) {
      EXPECT_TRUE(videos.exists(name)) << name.toStdString() << " was kept by its pack's delete";
    }
    EXPECT_FALSE(QFile::exists(removals));
    // The next run starts after every take saved so far.
    LocalTakeRepository takes(root);
    const auto listed = fixtures::runTask(takes.listForPack(QStringLiteral("pack_1")));
    for (const PracticeTake &take : listed) next = std::max(next, take.id().mid(5).toInt() + 1);
  }
  std::cout << "kills that left a video named by nothing: " << orphans
            << ", kills that left a removals list: " << interrupted << ", kept videos: " << kept.size() << "\n";
  EXPECT_FALSE(kept.isEmpty());
}

#include <iostream>
#include <optional>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include "support/killed_process.h"

namespace {

constexpr int kPacks = 2000;

// The generation of a complete list, or none when the text is not one.
std::optional<int> generationOf(const QByteArray &text) {
  const auto json = nlohmann::json::parse(text.toStdString(), nullptr, false);
  if (!json.is_array() || json.size() != kPacks) return std::nullopt;
  const int generation = json.front().value("generation", -1);
  for (size_t i = 0; i < json.size(); ++i) {
    const auto &pack = json[i];
    if (!pack.is_object() || pack.value("generation", -1) != generation ||
        pack.value("id", std::string()) != "pack_" + std::to_string(i)) {
      return std::nullopt;
    }
  }
  return generation;
}

}  // namespace

// A writer killed with SIGKILL at random moments, many times over, always leaves an
// index that reads as a complete list: the last one it confirmed, or the one after.
TEST(AtomicJsonStoreCrash, KilledWriterLeavesOldOrNewList) {
  QTemporaryDir dir;
  const QString index = dir.filePath(QStringLiteral("kolvane/packs_index.json"));
  const quint32 seed = QRandomGenerator::global()->generate();
  SCOPED_TRACE("seed " + std::to_string(seed));
  QRandomGenerator random(seed);

  std::optional<int> onDisk;  // generation found after the last kill
  int killedMidWrite = 0;
  int killedBeforeConfirm = 0;
  // On a loaded machine the writer may be killed before it gets to write: go on
  // past the planned rounds until at least one kill has landed inside a write.
  const int plannedRounds = 40;
  const int maxRounds = 400;
  int rounds = 0;
  for (int round = 0; round < maxRounds && (round < plannedRounds || killedMidWrite == 0); ++round) {
    rounds = round + 1;
    SCOPED_TRACE("round " + std::to_string(round));
    const int next = onDisk ? *onDisk + 1 : 0;
    QFile::remove(index + ".pending");  // count only pending files of this round
    std::optional<int> confirmed;
    ASSERT_NO_FATAL_FAILURE(fixtures::runAndKill(QStringLiteral(CRASH_WRITER),
                                                 {index, QString::number(next), QString::number(kPacks)},
                                                 40 + random.bounded(260), &confirmed));
    if (QFileInfo::exists(index + ".pending")) ++killedMidWrite;

    if (!QFileInfo::exists(index)) {
      ASSERT_FALSE(confirmed.has_value());
      ASSERT_FALSE(onDisk.has_value());
      continue;
    }
    QFile file(index);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::optional<int> found = generationOf(file.readAll());
    ASSERT_TRUE(found.has_value()) << "the index is not a complete list";
    const int lowest = confirmed ? *confirmed : (onDisk ? *onDisk : 0);
    EXPECT_GE(*found, lowest);
    EXPECT_LE(*found, lowest + 1);
    if (!confirmed || *found > *confirmed) ++killedBeforeConfirm;
    onDisk = found;
  }
  std::cout << "rounds " << rounds << ", killed mid-write " << killedMidWrite << ", last generation "
            << (onDisk ? *onDisk : -1) << ", newer than confirmed " << killedBeforeConfirm << "\n";
  // The kills must land inside writes for the test to prove anything.
  EXPECT_GT(killedMidWrite, 0);
}

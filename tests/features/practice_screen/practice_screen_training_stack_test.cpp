// A training run on the real stack: libmpv without an audio device, the gapless loop
// with its ffmpeg cut and SDL's disk driver, the pack repository on disk, a generated
// video.
#include <gtest/gtest.h>

#include "features/playback/video_player_backends.h"
#include "features/practice_screen/training/training_queue.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/ffmpeg_compatible_video.h"
#include "practice_screen_fixture.h"
#include "practice_sheets_fixture.h"
#include "support/media_fixtures.h"

using namespace std::chrono_literals;
using fixtures::runTask;
using fixtures::waitUntil;

namespace {

TEST(PracticeScreenTrainingStack, ARunOverALoopedSectionPlaysEveryPassToItsEnd) {
  MpvPlayer::setAudioOutput(QStringLiteral("null"));
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  fixtures::LibraryRig library;
  FfmpegCompatibleVideo::setCacheRoot(library.dir.filePath(QStringLiteral("cache")));
  const QString video = library.dir.filePath(QStringLiteral("dance.mp4"));
  ASSERT_TRUE(fixtures::makeVideo(video, 4.0, 320, 240, 30, true));
  runTask(library.packs.load());
  const DancePack imported = runTask(library.packs.importVideo(video, QStringLiteral("舞段")));
  // 二 ends at the end of the video: its passes end when the player stops there.
  const QList<PracticeSlot> sections{PracticeSlot("s1", "一", 500, 1500, 0.9), PracticeSlot("s2", "二", 3000, 4000)};
  // Opened as the home screen opens a pack with a last section: resumed, at the speed the
  // section was last practised at (the progress save keeps the current section's speed
  // equal to the speed on show).
  runTask(library.packs.upsert(
      imported.copyWith({.lastSlotId = QStringLiteral("s1"), .lastSpeed = 0.9, .practiceSlots = sections})));

  fixtures::QueuePrompts prompts;
  fixtures::QueueSheets sheets;
  PracticeScreenDependencies deps;
  deps.packs = &library.packs;
  deps.takes = &library.takes;
  deps.picker = library.picker;
  deps.prompts = &prompts;
  deps.sheets = &sheets;
  deps.playerFactory = [] { return createVideoPlayerBackend(); };
  deps.comparePlayerFactory = [] { return createCompareVideoPlayerBackend(); };
  deps.pop = [] {};
  auto state = std::make_unique<PracticeScreenState>(imported.id(), true, std::move(deps));
  runTask(state->bootstrap());
  ASSERT_TRUE(state->ready()) << state->openError().value_or(QString()).toStdString();
  ASSERT_EQ(state->primary()->duration(), 4000ms);

  // The section was being looped gaplessly when the run starts.
  ASSERT_EQ(state->activeLoopRange(), (LoopRange{500, 1500}));
  runTask(state->seekReference(500ms));
  runTask(state->togglePlay());
  ASSERT_TRUE(waitUntil([&] { return state->primary()->activeLoop() != nullptr && state->playing(); }, 20000))
      << "the section did not play as a gapless loop";

  sheets.plans = {TrainingPlan({"s1", "s2"}, 2, 0, 0.05)};
  runTask(state->configureTraining());
  ASSERT_NE(state->trainingQueue(), nullptr);

  struct Pass {
    int step;
    int repeat;
    double speed;
    std::int64_t endMs;
  };
  std::vector<Pass> passes;
  bool resting = false;
  bool loopedDuringRun = false;
  std::optional<Pass> current;
  // Sampled on every report of the player and of the screen, right after the state's own
  // handling, so no pass end goes unseen.
  auto sample = [&] {
    const TrainingQueue *q = state->trainingQueue();
    if (!q) return;
    if (!state->trainingResting()) {
      current = Pass{q->stepIndex(), q->repeatIndex(), state->referenceSpeed(), 0};
    } else if (!resting && current) {
      current->endMs = state->positionMs();
      passes.push_back(*current);
    }
    resting = state->trainingResting();
    if (state->primary()->activeLoop()) loopedDuringRun = true;
  };
  QObject::connect(state->primary(), &MediaPlayerController::changed, state.get(), sample);
  QObject::connect(state.get(), &PracticeScreenState::transportRevisionChanged, state.get(), sample);
  sample();
  const bool ended = waitUntil([&] { return state->trainingQueue() == nullptr; }, 60000);
  EXPECT_FALSE(loopedDuringRun) << "a gapless loop played during the run";
  ASSERT_TRUE(ended) << "the run did not end; passes seen: " << passes.size();
  ASSERT_EQ(passes.size(), 4u);
  const std::vector<std::pair<int, int>> order{{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  // 一 starts at its own 0.9; 二 has none and starts at the speed on show (0.9).
  const std::vector<double> speeds{0.9, 0.95, 0.9, 0.95};
  for (std::size_t i = 0; i < passes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(std::make_pair(passes[i].step, passes[i].repeat), order[i]);
    EXPECT_NEAR(passes[i].speed, speeds[i], 1e-9);
    const std::int64_t b = sections[passes[i].step].bMs().value();
    EXPECT_GE(passes[i].endMs, b);
    EXPECT_LE(passes[i].endMs, b + 500);
  }
  EXPECT_EQ(state->session().loopMode(), PracticeLoopMode::ab);
  EXPECT_EQ(state->session().startMs(), 500);
  EXPECT_EQ(state->session().endMs(), 1500);
  runTask(state->persistProgress(true));
  runTask(state->drainWrites());
  const QList<PracticeSlot> stored = library.packs.byId(imported.id())->practiceSlots();
  EXPECT_EQ(stored[0].speed(), 0.9);
  EXPECT_EQ(stored[1].speed(), std::nullopt);
  state.reset();
  library.packs.waitForPendingWrites(std::chrono::seconds(10));
  FfmpegCompatibleVideo::setCacheRoot({});
}

}  // namespace

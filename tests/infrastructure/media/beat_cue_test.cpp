#include <gtest/gtest.h>

#include <QTimer>
#include <QCoroTimer>

#include "core/unsupported_error.h"
#include "infrastructure/media/beat_cue_controller.h"
#include "support/run_task.h"

namespace {

// Brings the planner into the active state at 120 bpm with count one at 1000 ms:
// a first sample (a jump that only resets) and a second one that moves forward.
BeatCuePlanner activePlanner(int64_t firstPos, double firstNow, int64_t secondPos, double secondNow,
                             std::optional<BeatCueBatch> *second = nullptr, double speed = 1.0) {
  BeatCuePlanner p;
  p.update(120.0, 1000, std::nullopt, std::nullopt, firstPos, firstNow, speed);
  auto b = p.update(120.0, 1000, std::nullopt, std::nullopt, secondPos, secondNow, speed);
  if (second) *second = b;
  return p;
}

}  // namespace

TEST(BeatCuePlanner, ValidityBounds) {
  struct Case {
    double bpm;
    double speed;
    bool valid;
  };
  const Case cases[] = {{20.0, 1.0, true},  {300.0, 1.0, true}, {19.9, 1.0, false}, {300.1, 1.0, false},
                        {120.0, 0.1, true}, {120.0, 3.0, true}, {120.0, 3.01, false}, {120.0, 0.09, false},
                        {std::nan(""), 1.0, false}};
  for (const auto &c : cases) {
    BeatCuePlanner p;
    // The first valid sample is a jump and answers a stop batch without activity;
    // an invalid one without history answers nothing.
    auto first = p.update(c.bpm, 0, std::nullopt, std::nullopt, 0, 0.0, c.speed);
    EXPECT_EQ(first.has_value(), c.valid) << c.bpm << " " << c.speed;
    if (c.valid) {
      // Once there is history, an invalid sample stops the schedule.
      auto stop = p.update(std::nullopt, 0, std::nullopt, std::nullopt, 10, 10.0, c.speed);
      ASSERT_TRUE(stop.has_value());
      EXPECT_TRUE(stop->stop);
    }
  }
}

TEST(BeatCuePlanner, PlansWithinLookAheadAndLateTolerance) {
  // 120 bpm, count one at 1000 ms, beat 500 ms; at 1400 ms beat 1 is 100 ms ahead,
  // beat 0 was 400 ms ago and beat 2 (600 ms ahead) is past the look-ahead.
  std::optional<BeatCueBatch> batch;
  activePlanner(1380, 0.0, 1400, 20.0, &batch);
  ASSERT_TRUE(batch);
  ASSERT_EQ(batch->events.size(), 1u);
  EXPECT_EQ(batch->events[0].index, 1);
  EXPECT_DOUBLE_EQ(batch->events[0].delayMs, 100.0);

  // A beat that fell 50 ms ago and was never sent goes out at once (12 ms);
  // one that fell 70 ms ago is dropped.
  activePlanner(1530, 0.0, 1550, 20.0, &batch);
  ASSERT_TRUE(batch);
  ASSERT_FALSE(batch->events.empty());
  EXPECT_EQ(batch->events[0].index, 1);
  EXPECT_DOUBLE_EQ(batch->events[0].delayMs, 12.0);

  activePlanner(1550, 0.0, 1570, 20.0, &batch);
  EXPECT_FALSE(batch.has_value() && !batch->events.empty() && batch->events[0].index == 1);
}

TEST(BeatCuePlanner, SchedulesEachBeatOnceThenStallsAndWraps) {
  std::optional<BeatCueBatch> batch;
  BeatCuePlanner p = activePlanner(1380, 0.0, 1400, 20.0, &batch);
  const int64_t rev = p.revision();
  // Beat 1 is already scheduled: a small step forward schedules nothing new.
  EXPECT_FALSE(p.update(120.0, 1000, std::nullopt, std::nullopt, 1420, 40.0, 1.0).has_value());
  // Beat 2 (2000 ms) comes inside the look-ahead at 1800 ms.
  auto next = p.update(120.0, 1000, std::nullopt, std::nullopt, 1800, 420.0, 1.0);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->revision, rev);
  ASSERT_EQ(next->events.size(), 1u);
  EXPECT_EQ(next->events[0].index, 2);

  // Back into the loop [1000, 3000): a wrap makes a new revision that plans at once.
  auto wrap = p.update(120.0, 1000, 3000, 1000, 1010, 440.0, 1.0);
  ASSERT_TRUE(wrap);  // the loop bounds changed too, which is a jump as well
  auto wrapped = p.update(120.0, 1000, 3000, 1000, 2990, 460.0, 1.0);
  ASSERT_TRUE(wrapped);
  auto back = p.update(120.0, 1000, 3000, 1000, 1010, 480.0, 1.0);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->stop);
  EXPECT_GT(back->revision, wrapped->revision);
  ASSERT_FALSE(back->events.empty());
  EXPECT_EQ(back->events[0].index, 0);
  EXPECT_TRUE(p.active());

  // No movement for more than 200 ms of planner time: stop.
  p.update(120.0, 1000, 3000, 1000, 1010, 600.0, 1.0);
  auto stalled = p.update(120.0, 1000, 3000, 1000, 1010, 700.0, 1.0);
  ASSERT_TRUE(stalled);
  EXPECT_TRUE(stalled->stop);
  EXPECT_FALSE(p.active());
}

TEST(BeatCueEvent, AccentOnEveryEighth) {
  for (int64_t i : {0, 8, 16}) EXPECT_TRUE((BeatCueEvent{i, 0.0}.accent())) << i;
  for (int64_t i : {1, 7, 9}) EXPECT_FALSE((BeatCueEvent{i, 0.0}.accent())) << i;
  const QVariantMap m = BeatCueEvent{8, 12.5}.toMap();
  EXPECT_EQ(m.value("index").toLongLong(), 8);
  EXPECT_DOUBLE_EQ(m.value("delayMs").toDouble(), 12.5);
  EXPECT_TRUE(m.value("accent").toBool());
}

namespace {
struct Recorder {
  QStringList calls;
  int delayMs = 0;
  bool failActivate = false;
};

MethodCallHandler recordingHandler(Recorder *r) {
  return [r](MethodCall call) -> QCoro::Task<MethodResult> {
    r->calls.append(call.method);
    if (r->delayMs > 0) {
      QTimer t;
      t.start(r->delayMs);
      co_await t;
    }
    r->calls.append(call.method + QStringLiteral(":done"));
    if (r->failActivate && call.method == QLatin1String("activate")) {
      co_return MethodResult::error(QStringLiteral("unavailable"), QStringLiteral("no player"));
    }
    co_return MethodResult::success();
  };
}

void waitIdle(const BeatCueController &c) {
  for (int i = 0; i < 200 && !c.idle(); ++i) fixtures::pumpEvents(5);
}
}  // namespace

TEST(BeatCueController, UnansweredChannelReportsUnavailableOncePerFailedSend) {
  BinaryMessenger messenger;  // nothing answers "kolvane/beat_cues"
  int unavailable = 0;
  BeatCueController c(&messenger, [&] { ++unavailable; });
  EXPECT_TRUE(c.owner().startsWith(QStringLiteral("practice-")));
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1380, 1.0);
  waitIdle(c);
  EXPECT_EQ(unavailable, 0);  // the first sample only resets: a stop batch, never sent unactivated
  fixtures::pumpEvents(20);
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1400, 1.0);
  waitIdle(c);
  EXPECT_EQ(unavailable, 1);
  EXPECT_FALSE(c.activated());
  c.dispose();
  waitIdle(c);
  EXPECT_EQ(unavailable, 1);
}

TEST(BeatCueController, SlowTransportKeepsOrderAndNeverOverlaps) {
  BinaryMessenger messenger;
  Recorder r;
  r.delayMs = 30;
  BeatCueController c(&messenger, [] {});
  messenger.setHandler(BeatCueController::kChannelName, recordingHandler(&r));
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1380, 1.0);
  fixtures::pumpEvents(20);
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1400, 1.0);
  c.dispose();
  waitIdle(c);
  // Disposed while "activate" was in flight: the schedule turns into a stop, and the
  // dispose's own stop batch follows it; no call starts before the previous ended.
  EXPECT_EQ(r.calls, (QStringList{"activate", "activate:done", "stop", "stop:done", "stop", "stop:done"}))
      << r.calls.join(',').toStdString();
}

TEST(BeatCueController, FailedActivateResetsAndReports) {
  BinaryMessenger messenger;
  Recorder r;
  r.failActivate = true;
  int unavailable = 0;
  BeatCueController c(&messenger, [&] { ++unavailable; });
  messenger.setHandler(BeatCueController::kChannelName, recordingHandler(&r));
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1380, 1.0);
  fixtures::pumpEvents(20);
  c.update(120.0, 1000, std::nullopt, std::nullopt, 1400, 1.0);
  waitIdle(c);
  EXPECT_EQ(unavailable, 1);
  EXPECT_EQ(r.calls, (QStringList{"activate", "activate:done"}));  // never activated: no stop
  EXPECT_FALSE(c.planner().active());
}

TEST(BeatAnalysisService, IsUnsupported) {
  BeatAnalysisService s;
  try {
    fixtures::runTask(s.analyzeVideo(QStringLiteral("/tmp/a.mp4")));
    FAIL();
  } catch (const UnsupportedError &e) {
    EXPECT_EQ(e.text(), QStringLiteral("此平台自动节拍分析尚未接入，请使用点拍、手填 BPM 和手动定第1拍。"));
  }
}

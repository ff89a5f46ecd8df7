/*
 * Runs the playback coordinator against fake players that write each call into one shared log,
 * then compares the log with an expected sequence. A table of rows drives `setPlaying` through the
 * modes, followers, position maps and end-of-clip cases, and cuts it short at its continuation
 * checks. A call is logged before it suspends, so the log holds the order in which calls were
 * started, while a counter in the same log shows how many were running at once. Two further tests
 * use that counter and the empty log to prove that calls overlap and that playing without a check
 * is refused. The log has to outlive the players, which hold a plain pointer to it.
 */
#include <chrono>
#include <optional>
#include <stdexcept>

#include <gtest/gtest.h>

#include <QCoroTimer>
#include <QStringList>

#include "features/practice_screen/transport/playback_coordinator.h"
#include "support/run_task.h"

using std::chrono::milliseconds;

namespace {

// One instance is shared by the players of a scenario, so the calls line up in a single order and
// the counters span all of them.
struct Log {
  QStringList calls;
  int inFlight = 0;
  int maxInFlight = 0;
};

qint64 ms(milliseconds t) { return t.count(); }

// A player that logs each call and takes an event-loop turn to finish it, so calls
// started together overlap. Calls the coordinator has no business making are logged
// as well, so a stray one shows up in the expected sequence.
class LoggingPlayer : public MediaPlayerController {
 public:
  // `pausedMs` is what the position, sample and capture calls answer, and a `durationMs` of 0
  // plays the part of an unknown length. `sharedStart` is only the answer to
  // `prepareComparisonPlayback`.
  LoggingPlayer(QString name, Log *log, qint64 durationMs, qint64 pausedMs = 0, bool sharedStart = false)
      : name_(std::move(name)), log_(log), duration_(milliseconds(durationMs)), paused_(milliseconds(pausedMs)),
        sharedStart_(sharedStart) {}

  QCoro::Task<void> open(QString path) override { co_await step(QStringLiteral("open ") + path); }
  // Not a coroutine, so it logs directly and never counts as in flight.
  void cancelPendingOpen() override { log_->calls << name_ + QStringLiteral(".cancelOpen"); }
  QCoro::Task<void> release() override { co_await step(QStringLiteral("release")); }
  QCoro::Task<void> play() override { co_await step(QStringLiteral("play")); }
  QCoro::Task<void> pause() override { co_await step(QStringLiteral("pause")); }
  // Only logged: the position the player reports does not move. After "p.seek 0" a capture would
  // still answer the old value, so the zeros later in a sequence must come from the coordinator
  // carrying the new start itself.
  QCoro::Task<void> seek(milliseconds position) override {
    co_await step(QStringLiteral("seek %1").arg(ms(position)));
  }
  QCoro::Task<void> setSpeed(double speed) override { co_await step(QStringLiteral("speed %1").arg(speed)); }
  QCoro::Task<void> setMuted(bool muted) override { co_await step(QStringLiteral("muted %1").arg(muted)); }
  milliseconds position() const override { return paused_; }
  milliseconds duration() const override { return duration_; }
  double speed() const override { return 1.0; }
  // Stays false even after `play()`. The rows that stop playback still expect a pause, so pausing
  // must not depend on this answer.
  bool isPlaying() const override { return false; }
  bool isInitialized() const override { return true; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  std::optional<double> sourceAspectRatio() const override { return std::nullopt; }
  QCoro::Task<milliseconds> samplePosition() override {
    co_await step(QStringLiteral("sample"));
    co_return milliseconds(paused_);  // a copy: QCoro moves from a non-const lvalue
  }
  QCoro::Task<milliseconds> capturePausedPosition() override {
    co_await step(QStringLiteral("capture"));
    co_return milliseconds(paused_);  // a copy: QCoro moves from a non-const lvalue
  }
  QCoro::Task<std::optional<RecordingAlignment>> captureRecordingAlignment() override {
    co_await step(QStringLiteral("alignment"));
    co_return std::nullopt;
  }
  // -1 in the log stands for a call without a range.
  QCoro::Task<void> configurePracticeLoop(std::optional<LoopRange> range) override {
    co_await step(QStringLiteral("configureLoop %1").arg(range ? range->startMs : -1));
  }
  QCoro::Task<bool> preparePracticePlayback(milliseconds start) override {
    co_await step(QStringLiteral("prepareLoop %1").arg(ms(start)));
    co_return true;
  }
  // The cast holds only because these tests pass nothing but `LoggingPlayer` objects. The name
  // goes into the log so that a row shows which player was offered for the shared start.
  QCoro::Task<bool> prepareComparisonPlayback(MediaPlayerController *other, milliseconds position) override {
    const QString who = static_cast<LoggingPlayer *>(other)->name_;
    co_await step(QStringLiteral("prepareShared %1 %2").arg(who).arg(ms(position)));
    co_return bool(sharedStart_);
  }
  QCoro::Task<void> endComparisonPlayback() override { co_await step(QStringLiteral("endLoop")); }
  QCoro::Task<void> prepareSynchronizedStart(milliseconds position) override {
    co_await step(QStringLiteral("prepareSync %1").arg(ms(position)));
  }
  // Answers false each time, and the rows expect no further call after it.
  QCoro::Task<bool> synchronizeStart(bool loopRestart, milliseconds position) override {
    co_await step(QStringLiteral("syncStart %1 %2").arg(loopRestart ? "true" : "false").arg(ms(position)));
    co_return false;
  }
  QWidget *buildView(bool) override {
    log_->calls << name_ + QStringLiteral(".buildView");
    return nullptr;
  }

 private:
  // Logs first and suspends second. Calls started together therefore all appear, in start order,
  // before the first one finishes: three pauses raise `inFlight` to 3, whereas three pauses
  // awaited one after another would never pass 1. The counter is lowered after the wait, so the
  // player and its log must still exist then.
  QCoro::Task<void> step(QString what) {
    log_->calls << name_ + QLatin1Char('.') + what;
    log_->maxInFlight = std::max(log_->maxInFlight, ++log_->inFlight);
    const milliseconds turn(1);
    co_await QCoro::sleepFor(turn);
    --log_->inFlight;
  }

  QString name_;
  Log *log_;
  milliseconds duration_;
  milliseconds paused_;
  bool sharedStart_;
};

// The defaults describe the ordinary case: the reference paused at 1000 of 10000 ms, the
// comparison mapped to 1000 + 500 = 1500 and the ghost to 1000 - 200 = 800. The rows use
// designated initializers, which must follow the declaration order, so moving a field here breaks
// the rows that set it.
struct Row {
  const char *name;
  PracticeMode mode;
  bool comparison;
  bool ghost;
  qint64 pausedMs = 1000;
  qint64 durationMs = 10000;
  qint64 comparisonDurationMs = 10000;
  // No value means that no map is passed at all, which is different from a shift of 0 even though
  // both lead to the reference position.
  std::optional<qint64> comparisonShiftMs = 500;
  std::optional<qint64> ghostShiftMs = -200;
  bool sharedStart = false;
  bool loopRestart = false;
  // A value of 2 lets the first check pass and fails the second and any later one.
  int falseFromCheck = 0;  // the continuation check answers false from this call on; 0: never
  bool playing = true;
  const char *log = "";
};

// Without a shift this returns an empty function, the coordinator's sign to use the reference
// position unchanged. The lambda holds the shift by value, so the map does not depend on the
// optional it was made from.
PlaybackCoordinator::PositionMap shift(std::optional<qint64> shiftMs) {
  if (!shiftMs) return {};
  const milliseconds by = milliseconds(*shiftMs);
  return [by](milliseconds p) { return p + by; };
}

// Short names that keep the rows below readable.
const PracticeMode solo = PracticeMode::solo;
const PracticeMode compare = PracticeMode::compare;
const PracticeMode follow = PracticeMode::follow;

// The checks sit between the steps. Alone in solo mode they come before the capture, after it,
// after the loop is prepared and after play. With followers they come first, then after the
// pauses, the capture, the reference's seek, the followers' seeks, the synchronized preparation
// and the start. Stopping before the last preparation leaves the already paused players alone;
// from there on the reference and the followers due to start are paused again. A follower starts
// only if its mapped position lies from 0 to its duration inclusive: 1500 of 1500 starts, 1500 of
// 1499 does not.
const Row kRows[] = {
    // Only the reference plays.
    {.name = "solo prepares the loop, then plays", .mode = solo, .comparison = false, .ghost = false,
     .log = "p.capture; p.prepareLoop 1000; p.play"},
    {.name = "solo at the end starts from zero", .mode = solo, .comparison = false, .ghost = false,
     .pausedMs = 10000, .log = "p.capture; p.seek 0; p.prepareLoop 0; p.play"},
    {.name = "solo past the end starts from zero", .mode = solo, .comparison = false, .ghost = false,
     .pausedMs = 12000, .log = "p.capture; p.seek 0; p.prepareLoop 0; p.play"},
    {.name = "solo with an unknown duration keeps the position", .mode = solo, .comparison = false, .ghost = false,
     .pausedMs = 5000, .durationMs = 0, .log = "p.capture; p.prepareLoop 5000; p.play"},
    {.name = "solo stopped at check 1", .mode = solo, .comparison = false, .ghost = false, .falseFromCheck = 1,
     .log = ""},
    {.name = "solo stopped at check 2", .mode = solo, .comparison = false, .ghost = false, .falseFromCheck = 2,
     .log = "p.capture"},
    {.name = "solo stopped at check 3 pauses", .mode = solo, .comparison = false, .ghost = false,
     .falseFromCheck = 3, .log = "p.capture; p.prepareLoop 1000; p.pause"},
    {.name = "solo stopped at check 4 pauses", .mode = solo, .comparison = false, .ghost = false,
     .falseFromCheck = 4, .log = "p.capture; p.prepareLoop 1000; p.play; p.pause"},
    {.name = "compare without a comparison just plays", .mode = compare, .comparison = false, .ghost = false,
     .log = "p.play"},
    {.name = "follow ignores the comparison and just plays", .mode = follow, .comparison = true, .ghost = false,
     .log = "p.play"},
    {.name = "follow stopped after play pauses", .mode = follow, .comparison = false, .ghost = false,
     .falseFromCheck = 2, .log = "p.play; p.pause"},

    // The comparison follows.
    {.name = "compare starts both at mapped positions", .mode = compare, .comparison = true, .ghost = false,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.endLoop; p.seek 1000; c.seek 1500; "
            "p.prepareSync 1000; p.play; c.play; p.syncStart false 1000"},
    {.name = "a shared start plays the reference alone", .mode = compare, .comparison = true, .ghost = false,
     .sharedStart = true, .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.play"},
    {.name = "a shared start stopped before play pauses both", .mode = compare, .comparison = true,
     .ghost = false, .sharedStart = true, .falseFromCheck = 4,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.pause; c.pause"},
    {.name = "a shared start stopped after play pauses both", .mode = compare, .comparison = true,
     .ghost = false, .sharedStart = true, .falseFromCheck = 5,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.play; p.pause; c.pause"},
    {.name = "a comparison mapped before zero stays paused", .mode = compare, .comparison = true,
     .ghost = false, .comparisonShiftMs = -2000,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c -1000; p.endLoop; p.seek 1000; "
            "p.prepareSync 1000; p.play; p.syncStart false 1000"},
    {.name = "a comparison mapped beyond its end stays paused", .mode = compare, .comparison = true,
     .ghost = false, .comparisonDurationMs = 1499,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.endLoop; p.seek 1000; "
            "p.prepareSync 1000; p.play; p.syncStart false 1000"},
    {.name = "a comparison mapped onto its end starts", .mode = compare, .comparison = true, .ghost = false,
     .comparisonDurationMs = 1500,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1500; p.endLoop; p.seek 1000; c.seek 1500; "
            "p.prepareSync 1000; p.play; c.play; p.syncStart false 1000"},
    {.name = "a comparison without a map takes the reference position", .mode = compare, .comparison = true,
     .ghost = false, .comparisonShiftMs = std::nullopt,
     .log = "p.pause; c.pause; p.capture; p.prepareShared c 1000; p.endLoop; p.seek 1000; c.seek 1000; "
            "p.prepareSync 1000; p.play; c.play; p.syncStart false 1000"},
    {.name = "followers with the reference at its end start from zero", .mode = compare, .comparison = true,
     .ghost = false, .pausedMs = 10000,
     .log = "p.pause; c.pause; p.capture; p.seek 0; p.prepareShared c 500; p.endLoop; p.seek 0; c.seek 500; "
            "p.prepareSync 0; p.play; c.play; p.syncStart false 0"},

    // The ghost follows in any mode; the loop is ended, never prepared.
    {.name = "solo with a ghost plays through the ordinary player", .mode = solo, .comparison = false,
     .ghost = true,
     .log = "p.pause; g.pause; p.capture; p.endLoop; p.seek 1000; g.seek 800; p.prepareSync 1000; p.play; "
            "g.play; p.syncStart false 1000"},
    {.name = "compare with both followers", .mode = compare, .comparison = true, .ghost = true,
     .loopRestart = true,
     .log = "p.pause; c.pause; g.pause; p.capture; p.endLoop; p.seek 1000; c.seek 1500; g.seek 800; "
            "p.prepareSync 1000; p.play; c.play; g.play; p.syncStart true 1000"},
    {.name = "both followers, stopped at check 1", .mode = compare, .comparison = true, .ghost = true,
     .falseFromCheck = 1, .log = ""},
    {.name = "both followers, stopped at check 2", .mode = compare, .comparison = true, .ghost = true,
     .falseFromCheck = 2, .log = "p.pause; c.pause; g.pause"},
    {.name = "both followers, stopped at check 3", .mode = compare, .comparison = true, .ghost = true,
     .falseFromCheck = 3, .log = "p.pause; c.pause; g.pause; p.capture"},
    {.name = "both followers, stopped at check 4", .mode = compare, .comparison = true, .ghost = true,
     .falseFromCheck = 4, .log = "p.pause; c.pause; g.pause; p.capture; p.endLoop; p.seek 1000"},
    {.name = "both followers, stopped at check 5", .mode = compare, .comparison = true, .ghost = true,
     .falseFromCheck = 5,
     .log = "p.pause; c.pause; g.pause; p.capture; p.endLoop; p.seek 1000; c.seek 1500; g.seek 800"},
    {.name = "both followers, stopped at check 6 pauses the started", .mode = compare, .comparison = true,
     .ghost = true, .comparisonShiftMs = -5000, .falseFromCheck = 6,
     .log = "p.pause; c.pause; g.pause; p.capture; p.endLoop; p.seek 1000; g.seek 800; p.prepareSync 1000; "
            "p.pause; g.pause"},
    {.name = "both followers, stopped at check 7 pauses all again", .mode = compare, .comparison = true,
     .ghost = true, .falseFromCheck = 7,
     .log = "p.pause; c.pause; g.pause; p.capture; p.endLoop; p.seek 1000; c.seek 1500; g.seek 800; "
            "p.prepareSync 1000; p.play; c.play; g.play; p.pause; c.pause; g.pause"},

    // Stopping pauses whatever exists, in any mode.
    {.name = "stop pauses all three", .mode = compare, .comparison = true, .ghost = true, .playing = false,
     .log = "p.pause; c.pause; g.pause"},
    {.name = "stop in follow mode pauses the comparison too", .mode = follow, .comparison = true,
     .ghost = false, .playing = false, .log = "p.pause; c.pause"},
};

// The whole joined log is compared, so an extra call, a missing one or a changed order fails the
// row.
TEST(PlaybackCoordinator, SetPlayingFollowsEveryPathAndStopsAtEachCheck) {
  const PlaybackCoordinator coordinator;
  for (const Row &row : kRows) {
    SCOPED_TRACE(row.name);
    // Log and players are new for each row, so no call or count carries over from the row before.
    Log log;
    LoggingPlayer primary(QStringLiteral("p"), &log, row.durationMs, row.pausedMs, row.sharedStart);
    // Comparison and ghost report a paused position of 0, yet the rows expect seeks such as 1500
    // and 800. Those can only come from the position captured on the reference and passed through
    // the maps.
    LoggingPlayer comparison(QStringLiteral("c"), &log, row.comparisonDurationMs);
    LoggingPlayer ghost(QStringLiteral("g"), &log, 10000);
    // Counts the checks of this row only. With `falseFromCheck` 3 the answers are 1 < 3, 2 < 3 and
    // then 3 < 3, which is false and stays false as the count rises. For 0 the count is never
    // touched. The lambda refers to this variable, so the task has to finish within the iteration.
    int checks = 0;
    PlaybackCoordinator::PlayOptions options{
        .comparisonPosition = shift(row.comparisonShiftMs),
        .ghostPosition = shift(row.ghostShiftMs),
        .loopRestart = row.loopRestart,
        .shouldContinue = [&checks, &row] { return row.falseFromCheck == 0 || ++checks < row.falseFromCheck; },
    };
    // A null pointer says that the player does not exist. That is separate from the mode: a
    // comparison can exist in follow mode and still be left out of the start.
    fixtures::runTask(coordinator.setPlaying(&primary, row.comparison ? &comparison : nullptr,
                                             row.ghost ? &ghost : nullptr, row.mode, row.playing, options));
    EXPECT_EQ(log.calls.join(QStringLiteral("; ")).toStdString(), row.log);
  }
}

// The logged order alone cannot tell calls started together from calls awaited in turn; the peak
// of the counter can.
TEST(PlaybackCoordinator, CallsMadeTogetherOverlap) {
  const PlaybackCoordinator coordinator;
  Log log;
  LoggingPlayer primary(QStringLiteral("p"), &log, 10000, 1000);
  LoggingPlayer comparison(QStringLiteral("c"), &log, 10000);
  LoggingPlayer ghost(QStringLiteral("g"), &log, 10000);
  fixtures::runTask(coordinator.setPlaying(&primary, &comparison, &ghost, PracticeMode::compare, true,
                                           {.shouldContinue = [] { return true; }}));
  // Three is reached only if one group of calls covers the reference and both followers at the
  // same time.
  EXPECT_EQ(log.maxInFlight, 3);

  // Assigned in place because the players keep pointing at this object. The earlier task has
  // finished, so setting the counters back to zero does not upset a call still running.
  log = {};
  // The three speeds belong to the three players in order. With no comparison its 0.75 is dropped
  // and does not slide over to the ghost, which gets 1.25.
  fixtures::runTask(coordinator.setSpeed(&primary, nullptr, &ghost, 0.5, 0.75, 1.25));
  EXPECT_EQ(log.calls.join(QStringLiteral("; ")), QStringLiteral("p.speed 0.5; g.speed 1.25"));
  EXPECT_EQ(log.maxInFlight, 2);
}

TEST(PlaybackCoordinator, PlayingNeedsAContinuationCheck) {
  const PlaybackCoordinator coordinator;
  Log log;
  LoggingPlayer primary(QStringLiteral("p"), &log, 10000);
  // The options are left at their defaults, which hold no check. The empty log shows that the
  // refusal comes before any player is touched, not halfway through a start.
  EXPECT_THROW(fixtures::runTask(coordinator.setPlaying(&primary, nullptr, nullptr, PracticeMode::solo, true)),
               std::invalid_argument);
  EXPECT_TRUE(log.calls.isEmpty());
}

}  // namespace

#pragma once
// Beats and eight-counts: the live count, count 1, BPM, the beats file and the beat cues.
#include <memory>
#include <optional>

#include <QCoroTask>

#include "features/practice_screen/support/practice_timers.h"

class BeatCueController;
class PracticeScreenState;

class BeatsPart {
 public:
  // Opens the beat-cue channel when the screen has a messenger.
  explicit BeatsPart(PracticeScreenState &screen);
  ~BeatsPart();
  BeatsPart(const BeatsPart &) = delete;
  BeatsPart &operator=(const BeatsPart &) = delete;

  // The steps behind the screen's beat operations; they may throw.
  QCoro::Task<void> seekToCount(int beat, bool half);
  // A failure is the screen's message.
  QCoro::Task<void> nudgeEightWindow(int delta);
  QCoro::Task<void> eightCountTap();
  QCoro::Task<void> setCount1Here();
  QCoro::Task<void> editBpm();
  QCoro::Task<std::optional<double>> analyzeFromVideo(bool applyQuietly);
  QCoro::Task<void> importJson();
  void toggleHalfCounts();

  bool ready() const;
  bool showHalfCounts() const { return showHalfCounts_; }
  bool cuesEnabled() const { return beatCuesEnabled_; }
  bool cueTimerRunning() const { return beatCueTimer_ != nullptr; }
  std::optional<int> liveCount() const { return liveCount_; }
  bool liveCountHalf() const { return liveCountHalf_; }

  // The count at the reference position.
  void updateLiveCount();
  // The reference tick: the live count, the beat cues, and the count display at most
  // every 50 ms unless the count changed.
  void tick(PracticeTimers::TimePoint now);
  // Starts or stops the cue sampling as the gate says.
  void syncCues();
  void suspendCues();

 private:
  bool canSampleCues() const;
  QCoro::Task<void> sampleCues();
  // The cues stop for the rest of the screen's life; the video goes on.
  void cuesUnavailable();

  PracticeScreenState &screen_;
  std::optional<int> liveCount_;
  bool liveCountHalf_ = false;
  std::optional<PracticeTimers::TimePoint> lastCountRefresh_;
  bool showHalfCounts_ = false;
  bool beatCuesEnabled_ = false;
  std::unique_ptr<PracticeTimer> beatCueTimer_;
  bool beatCueSampling_ = false;
  int beatCueGeneration_ = 0;
  std::unique_ptr<BeatCueController> beatCues_;
};

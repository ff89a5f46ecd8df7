#pragma once
// The transport: play with its preparation countdown, pause, speed, A/B marks, scrubbing,
// frame steps, the tick with the jump back to A, the status line and the progress save.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QCoroTask>

#include "core/completion.h"
#include "core/ports/practice_loop_engine.h"
#include "core/records/dance_pack.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_prompts.h"
#include "features/practice_screen/support/practice_timers.h"
#include "features/practice_screen/transport/playback_coordinator.h"
#include "features/practice_screen/transport/practice_session.h"

class TransportPart {
 public:
  explicit TransportPart(PracticeScreenState &screen) : screen_(screen) {}
  TransportPart(const TransportPart &) = delete;
  TransportPart &operator=(const TransportPart &) = delete;

  // The steps behind the screen's operations of the same name; they may throw.
  QCoro::Task<void> togglePlay();
  QCoro::Task<void> setMode(PracticeMode mode);
  QCoro::Task<void> setSpeed(double speed, bool keepTraining);
  QCoro::Task<void> markA();
  QCoro::Task<void> markB();
  QCoro::Task<void> clearAb();
  QCoro::Task<void> editLoopRange();
  void beginScrub();
  void previewScrub(std::chrono::milliseconds position);
  QCoro::Task<void> endScrub(std::chrono::milliseconds position);
  // A drag from the current position to `position` in one go.
  QCoro::Task<void> seek(std::chrono::milliseconds position);
  QCoro::Task<void> stepFrame(int direction);
  void toggleMirror();
  QCoro::Task<void> toggleSound();
  QCoro::Task<void> setLoopSwitch(bool on);
  QCoro::Task<void> choosePreparationSeconds(int seconds);
  void flash(QString text);
  void flashFor(QString text, std::chrono::milliseconds duration);
  void schedulePersist();
  // Never throws: a failure is logged, and the first of a streak is noticed.
  QCoro::Task<void> persistProgress(bool force);
  // True when a save was written.
  QCoro::Task<bool> saveProgress(bool force);
  // The reference's change signal: playback state, the loop, followers, count and saves.
  void tick();

  QCoro::Task<void> pausePlayers();
  // Pauses the players after a start or speed change of this generation failed; a pause
  // that fails as well frees the transport and is passed on.
  QCoro::Task<void> pauseAfterFailure(int generation);
  QCoro::Task<void> resumePlayers(int generation);
  // The pause of every player, started now and awaited later.
  std::shared_ptr<Completion<void>> startPause();
  // Starts (or stops) the reference with its followers under the coordinator's checks.
  QCoro::Task<void> playAll(bool play, std::function<bool()> shouldContinue, bool loopRestart = false);
  // Pauses every player as they are, without the beat cues or the training flag.
  QCoro::Task<void> pauseAll();
  void cancelPreparation();
  QCoro::Task<void> setPlayerSpeeds(double speed);
  PlaybackCoordinator::PlayOptions playOptions(std::function<bool()> shouldContinue, bool loopRestart = false) const;
  double chosenSpeed() const;
  DancePack::Changes progressChanges(const DancePack &base, bool readPosition) const;

  // A transition of another part: a new play generation owns the transport until it
  // ends; an older one finishing leaves the busy flag alone.
  int nextPlayGeneration() { return ++playGeneration_; }
  int playGeneration() const { return playGeneration_; }
  void setBusy(bool busy) { transportBusy_ = busy; }
  void finishTransition(int generation) {
    if (playGeneration_ == generation) transportBusy_ = false;
  }
  // Cancels a pending jump back to A.
  void nextSeekGeneration() { ++seekGeneration_; }
  // Every running transition loses its turn and the loop is disarmed.
  void invalidate();
  // invalidate(), and a drag or a transition under way is dropped as well.
  void interrupt();
  // The screen goes away: nothing running may continue and no save is scheduled.
  void stop();
  void cancelScheduledSave() { persistTimer_.reset(); }
  // The last save, started without awaiting it; the status line's flash ends with it.
  void finalSave();
  // True when the mirror flag of the views changed.
  bool setMirrorView(bool mirrored);

  bool transportBusy() const { return transportBusy_; }
  bool loopReturning() const { return loopReturning_; }
  bool loopArmedAtEnd() const { return loopArmedAtEnd_; }
  int preparationRemaining() const { return preparationRemaining_; }
  const std::optional<std::chrono::milliseconds> &scrubPreview() const { return scrubPreview_; }
  const std::optional<QString> &flashText() const { return flashText_; }
  bool mirrorView() const { return mirrorView_; }
  std::optional<LoopRange> activeLoopRange() const;
  bool loopEnabled() const;
  std::int64_t shownPositionMs() const;
  PlayButtonFace playButton() const;
  bool showsPlaybackPreparation() const;
  std::optional<PracticeStatusLine> statusLine() const;
  bool soundOff() const;
  bool speedControlEnabled() const;
  std::optional<LoopRangeRequest> loopRangeProposal() const;

 private:
  QCoro::Task<void> returnToLoopStart(std::int64_t targetMs);
  void noteUnloopableRange(std::optional<LoopRange> range);

  PracticeScreenState &screen_;
  const PlaybackCoordinator coordinator_{};
  bool transportBusy_ = false;
  int playGeneration_ = 0;
  std::optional<std::chrono::milliseconds> scrubPreview_;
  bool resumeAfterScrub_ = false;
  int scrubGeneration_ = 0;
  std::shared_ptr<Completion<void>> scrubPause_;
  int preparationGeneration_ = 0;
  int preparationRemaining_ = 0;
  std::optional<PracticeTimers::TimePoint> lastTransportRefresh_;
  struct TransportTriple {
    bool playing = false;
    bool preparing = false;
    bool busy = false;
    bool operator==(const TransportTriple &) const = default;
  };
  std::optional<TransportTriple> lastTransportState_;
  std::unique_ptr<PracticeTimer> persistTimer_;
  bool loopReturning_ = false;
  bool loopArmedAtEnd_ = false;
  std::optional<LoopRange> noticedUnloopable_;
  int seekGeneration_ = 0;
  std::optional<QString> flashText_;
  std::unique_ptr<PracticeTimer> flashTimer_;
  bool mirrorView_ = false;
  std::optional<PracticeTimers::TimePoint> lastMirrorTap_;
  // A progress save failed since the last one that succeeded (one notice per streak).
  bool progressSaveFailing_ = false;
};

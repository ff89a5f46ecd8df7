// The practice screen's training run and progress marks.
#include <QDebug>
#include <QPointer>

#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/training/training_queue.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/training/training_run.h"

using std::chrono::milliseconds;

namespace {

void logTrainingFailure(const char *where, const std::exception_ptr &failure) {
  qWarning().noquote() << "practice screen:" << where << "failed:" << PracticeScreenState::failureDetail(failure);
}

// The matrix may outlive the state; a tap then fails instead of reaching it.
QCoro::Task<DancePack> cycleThrough(QPointer<PracticeScreenState> state, QString slotId, double speed) {
  if (!state) throw StateError(QStringLiteral("舞段未就绪"));
  auto awaited = state->cycleProgressMark(std::move(slotId), speed);
  co_return co_await awaited;
}

}  // namespace

QString PracticeScreenState::trainingLabel() const { return trainingChipLabel(trainingQueue_.get(), trainingResting_); }

// Prefers the sheets and falls back to the prompts, which take no duration. Without either, or
// once unmounted, the text is dropped.
void PracticeScreenState::snackbar(QString text, milliseconds duration) {
  if (!mounted_) return;
  if (deps_.sheets) {
    deps_.sheets->snackbar(std::move(text), duration);
  } else if (deps_.prompts) {
    deps_.prompts->notify(std::move(text));
  }
}

// Returns true once the repository has taken the pack; assigning pack_ is then left to the caller.
// On a failure it puts the stored pack back, then either shows failurePrefix with the reason and
// returns false, or, with rethrow set, passes the exception on without a message.
QCoro::Task<bool> PracticeScreenState::storePackChange(DancePack changed, QString failurePrefix, bool rethrow) {
  const Life life = this->life();
  // A QPointer turns null if the repository is deleted during the await, so it is tested again
  // before byId.
  QPointer<LocalPackRepository> repository = packRepository_;
  if (!repository) throw StateError(QStringLiteral("舞段未就绪"));
  std::exception_ptr failure;
  try {
    auto awaited = repository->upsert(changed);
    co_await awaited;
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  // The state may have been destroyed during the await and members are used from here on, so this
  // returns false even when rethrow is set.
  if (life.destroyed()) co_return false;
  logTrainingFailure("storing the pack", failure);
  // The screen never shows a change that was not stored.
  if (repository) {
    if (std::optional<DancePack> stored = repository->byId(changed.id())) pack_ = stored;
  }
  if (mounted_) {
    updateLiveCount();
    rebuild();
    bumpTransport();
    bumpCount();
    if (!rethrow) snackbar(failurePrefix + failureMessage(failure));
  }
  if (rethrow) std::rethrow_exception(failure);
  co_return false;
}

// ---------------------------------------------------------------- training run

QCoro::Task<void> PracticeScreenState::configureTraining() {
  const Life life = this->life();
  return guarded(life, "training", configureTrainingImpl());
}

QCoro::Task<void> PracticeScreenState::configureTrainingImpl() {
  const Life life = this->life();
  if (!mounted_ || recordingActive()) co_return;
  cancelPreparation();
  // The same tap ends a run under way. The cancel comes before the save so that the save stores
  // the speed from before the run, not that of the last pass.
  if (trainingQueue_) {
    cancelTraining();
    auto saving = persistProgress(false);
    co_await saving;
    co_return;
  }
  if (!pack_ || !packRepository_) co_return;
  const QList<PracticeSlot> usable = usableTrainingSlots(pack_->practiceSlots(), durationMs());
  if (usable.isEmpty()) {
    flash(QStringLiteral("先保存带起止点的练习段，再开始串练"));
    co_return;
  }
  auto pausing = primary_->pause();
  co_await pausing;
  // Other code runs during each await, so the life, the sheets and the pack are tested again
  // before they are used.
  if (life.gone() || !deps_.sheets || !pack_) co_return;
  auto asking = deps_.sheets->trainingPlan(usable, pack_->trainingPlan());
  const std::optional<TrainingPlan> plan = co_await asking;
  if (!plan || life.gone() || !pack_ || !packRepository_) co_return;

  // Builds on the pack as the repository has it now, so that changes stored while the panel was
  // open are kept; pack_ serves only if the id is not found there.
  const DancePack base = packRepository_->byId(pack_->id()).value_or(*pack_);
  const DancePack changed = base.copyWith({.trainingPlan = *plan});
  auto storing = storePackChange(changed, QStringLiteral("串练计划未能保存："));
  const bool stored = co_await storing;
  if (life.gone() || !stored) co_return;
  pack_ = changed;

  const QList<TrainingStep> steps = trainingSteps(*plan, usable, referenceSpeed());
  sessionBeforeTraining_ = session();
  speedBeforeTraining_ = referenceSpeed();
  trainingQueue_ = std::make_unique<TrainingQueue>(*plan, steps);
  // Identifies this run. A cancel or a newer run raises the counter, so a differing value after an
  // await means this run is over. The test has to come before trainingQueue_ is used again, since
  // a cancel resets it.
  const int g = ++trainingGeneration_;
  trainingResting_ = false;
  trainingWasPlaying_ = false;
  bumpTransport();

  // No loop range during the run (the tick keeps it so).
  auto unlooping = primary_->configurePracticeLoop(std::nullopt);
  co_await unlooping;
  if (life.gone() || trainingGeneration_ != g) co_return;
  // Speed and position are set before playback starts, so the first pass begins at its A with its
  // own speed.
  auto speeding = setSpeedImpl(trainingQueue_->speed(), true);
  co_await speeding;
  if (life.gone() || trainingGeneration_ != g) co_return;
  auto seeking = primary_->seek(milliseconds(trainingQueue_->currentStep().aMs()));
  co_await seeking;
  if (life.gone() || trainingGeneration_ != g) co_return;
  auto playing = togglePlayImpl();
  co_await playing;
}

void PracticeScreenState::trainingTick() {
  // The view takes wasPlaying before this tick updates the flag. A player that has just stopped at
  // the end of the video can thus be told from one that never played during the run.
  const TrainingTickView view{trainingWasPlaying_, primary_->isPlaying(), transportBusy_ || loopReturning_,
                              primary_->position().count(), primary_->duration().count()};
  if (!trainingQueue_) {
    trainingWasPlaying_ = false;
  } else if (view.playing) {
    trainingWasPlaying_ = true;
  }
  if (!trainingQueue_ || trainingResting_) return;
  if (!passEnded(view, trainingQueue_->currentStep().bMs())) return;
  // Set before the coroutine starts, so later ticks return early during the pause, the rest and
  // the seek. Without it a player still standing past B would advance the run again.
  trainingResting_ = true;
  // Nobody awaits this task, so it catches its own failures. State and life are parameters because
  // those are copied into the coroutine frame, while captures would be lost with the temporary
  // lambda.
  [](PracticeScreenState *self, Life life) -> QCoro::Task<void> {
    try {
      auto advancing = self->advanceTraining();
      co_await advancing;
    } catch (...) {
      if (!life.destroyed()) logTrainingFailure("advancing the run", std::current_exception());
    }
  }(this, life());
}

QCoro::Task<void> PracticeScreenState::advanceTraining() {
  const Life life = this->life();
  if (!trainingQueue_) co_return;
  const int g = trainingGeneration_;
  TrainingQueue *queue = trainingQueue_.get();
  trainingWasPlaying_ = false;
  // Tells whether this pass still belongs to the running run. life.gone() comes first, so the
  // members are not read when it is true.
  auto current = [&] { return !life.gone() && trainingGeneration_ == g && trainingQueue_.get() == queue; };
  try {
    auto pausing = primary_->pause();
    co_await pausing;
    if (!current()) co_return;
    // No pass is left: the run ends as if stopped by hand, with the cancel before the save.
    if (!queue->advance()) {
      cancelTraining();
      auto saving = persistProgress(false);
      co_await saving;
      co_return;
    }
    // The queue already stands on the next pass, so during the rest the label names what comes
    // next.
    bumpTransport();
    if (queue->plan().restSeconds() > 0) {
      // The copied shared_ptr keeps the timers alive through the wait, even if the state goes away
      // meanwhile.
      std::shared_ptr<PracticeTimers> timers = timers_;
      auto resting = timers->wait(std::chrono::seconds(queue->plan().restSeconds()));
      co_await resting;
    }
    if (!current()) co_return;
    auto speeding = setSpeedImpl(queue->speed(), true);
    co_await speeding;
    if (!current()) co_return;
    auto seeking = primary_->seek(milliseconds(queue->currentStep().aMs()));
    co_await seeking;
    if (!current()) co_return;
    // Cleared only after the seek; earlier, a tick could still see the old position past B and end
    // the new pass at once.
    trainingResting_ = false;
    auto playing = primary_->play();
    co_await playing;
    if (!life.gone()) bumpTransport();
  } catch (...) {
    if (life.destroyed()) co_return;
    logTrainingFailure("a training pass", std::current_exception());
    // Ends only the run that failed; if another has started since, its generation differs and it
    // is left alone.
    if (!life.gone() && trainingGeneration_ == g) {
      cancelTraining();
      flash(QStringLiteral("串练已停止，请检查视频后重试"));
    }
  }
}

void PracticeScreenState::cancelTraining(bool restoreSpeed) {
  // Raised before the queue is looked at, so a step suspended in an await stops at its next check.
  ++trainingGeneration_;
  trainingWasPlaying_ = false;
  // Both values are taken out before the early return, so none is left over for a later run.
  const std::optional<PracticeSession> saved = std::exchange(sessionBeforeTraining_, std::nullopt);
  const std::optional<double> speedBefore = std::exchange(speedBeforeTraining_, std::nullopt);
  if (!trainingQueue_) return;
  trainingQueue_.reset();
  trainingResting_ = false;
  if (saved) {
    // Only the loop mode and the range return; the rest of the session stays as it is now. A saved
    // session without a start passes clearStart as true, and likewise for the end.
    viewModel_->restore(session().copyWith({.loopMode = saved->loopMode(),
                                            .startMs = saved->startMs(),
                                            .endMs = saved->endMs(),
                                            .clearStart = !saved->startMs(),
                                            .clearEnd = !saved->endMs()}));
  }
  // The passes' speeds were the run's; the adapters take the speed back at once, so a
  // save right after this stores it.
  if (primary_ && restoreSpeed && speedBefore && *speedBefore != referenceSpeed()) {
    // setPlayerSpeeds is called while the argument is evaluated, before the wrapper begins; the
    // wrapper only awaits the result and logs a failure.
    [](QCoro::Task<void> speeding, Life life) -> QCoro::Task<void> {
      try {
        co_await speeding;
      } catch (...) {
        if (!life.destroyed()) logTrainingFailure("restoring the speed after the run", std::current_exception());
      }
    }(setPlayerSpeeds(*speedBefore), life());
  }
  if (primary_) {
    // This method is no coroutine, so the pause is started here and not waited for. The raw player
    // pointer is not used after the await, which may outlast the player.
    [](VideoPlayerAdapter *player, Life life) -> QCoro::Task<void> {
      try {
        auto pausing = player->pause();
        co_await pausing;
      } catch (...) {
        if (!life.destroyed()) logTrainingFailure("pausing after the run", std::current_exception());
      }
    }(primary_.get(), life());
  }
  if (mounted_) bumpTransport();
}

// ---------------------------------------------------------------- progress marks

QCoro::Task<void> PracticeScreenState::openProgressMatrix() {
  try {
    if (!pack_ || !deps_.sheets || !mounted_) co_return;
    QPointer<PracticeScreenState> self(this);
    auto showing = deps_.sheets->progressMatrix(
        *pack_, [self](QString slotId, double speed) { return cycleThrough(self, std::move(slotId), speed); });
    co_await showing;
  } catch (...) {
    logTrainingFailure("the progress matrix", std::current_exception());
  }
}

// Returns the pack the matrix should show: the changed one when it was stored, otherwise the one
// the screen holds after the failed save. Without a pack to show it throws StateError.
QCoro::Task<DancePack> PracticeScreenState::cycleProgressMark(QString slotId, double speed) {
  const Life life = this->life();
  if (!pack_ || !packRepository_) throw StateError(QStringLiteral("舞段未就绪"));
  const DancePack changed = pack_->cycleProgress(slotId, speed);
  auto storing = storePackChange(changed, QStringLiteral("练过标记未能保存："));
  const bool stored = co_await storing;
  // This has to come before pack_ is read, because the state may have been destroyed while
  // storing.
  if (life.destroyed()) throw StateError(QStringLiteral("舞段未就绪"));
  if (!stored) {
    // The matrix shows what is stored. A copy: co_return moves from what it is given.
    if (pack_) {
      DancePack shown = *pack_;
      co_return shown;
    }
    throw StateError(QStringLiteral("舞段未就绪"));
  }
  // The mark is stored by now; if the life is gone, only the update of the screen is left out.
  if (!life.gone()) {
    pack_ = changed;
    rebuild();
  }
  co_return changed;
}

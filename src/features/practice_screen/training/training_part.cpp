/*
 * Runs a training plan on the screen's reference player and stores progress marks. configure()
 * asks for a plan, stores it, builds the queue and starts the first pass; tick() then watches the
 * player and hands each finished pass to advance(), which pauses, rests, sets speed and position
 * and plays on. cancel() ends a run from any of these points and gives back the loop range and the
 * speed. The methods are coroutines sharing the queue and its flags, so a generation counter tells
 * a resumed step whether its run still exists. The screen's own methods at the top only forward
 * here.
 */
#include "features/practice_screen/training/training_part.h"

// The practice screen's training run and progress marks.
#include <QPointer>

#include "core/state_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/support/practice_screen_internal.h"
#include "features/practice_screen/training/training_queue.h"
#include "features/practice_screen/training/training_run.h"
#include "features/practice_screen/transport/transport_part.h"

using std::chrono::milliseconds;
using namespace practice_screen_internal;

// ---- the screen's training run and progress marks operations ----

QCoro::Task<void> PracticeScreenState::configureTraining() {
  return guarded(life(), "training", trainingPart().configure());
}

QCoro::Task<void> PracticeScreenState::openProgressMatrix() { return trainingPart().openProgressMatrix(); }

QCoro::Task<DancePack> PracticeScreenState::cycleProgressMark(QString slotId, double speed) {
  return trainingPart().cycleProgressMark(std::move(slotId), speed);
}

const TrainingQueue *PracticeScreenState::trainingQueue() const { return trainingPart().queue(); }

bool PracticeScreenState::trainingResting() const { return trainingPart().resting(); }

QString PracticeScreenState::trainingLabel() const { return trainingPart().label(); }

// ---- the part ----

namespace {

// The matrix may outlive the state; a tap then fails instead of reaching it.
QCoro::Task<DancePack> cycleThrough(QPointer<PracticeScreenState> state, QString slotId, double speed) {
  if (!state) throw StateError(QStringLiteral("舞段未就绪"));
  auto awaited = state->cycleProgressMark(std::move(slotId), speed);
  co_return co_await awaited;
}

}  // namespace

// Only a reference is kept, so the screen must outlive the part.
TrainingPart::TrainingPart(PracticeScreenState &screen) : screen_(screen) {}

// Defined here because destroying the unique_ptr needs the full TrainingQueue, which the header
// only declares.
TrainingPart::~TrainingPart() = default;

QString TrainingPart::label() const { return trainingChipLabel(trainingQueue_.get(), trainingResting_); }

std::optional<double> TrainingPart::speedBefore() const { return trainingQueue_ ? speedBeforeTraining_ : std::nullopt; }

// ---------------------------------------------------------------- training run

QCoro::Task<void> TrainingPart::configure() {
  const auto life = screen_.life();
  if (!screen_.mounted_ || screen_.recordingActive()) co_return;
  screen_.cancelPreparation();
  // A run exists, so this call stops it. cancel() restores the earlier speed first; saving before
  // it would store the speed of a pass.
  if (trainingQueue_) {
    cancel();
    auto saving = screen_.persistProgress(false);
    co_await saving;
    co_return;
  }
  if (!screen_.pack_ || !screen_.packRepository_) co_return;
  // Sections without both ends, or reaching past the video, are filtered out here, so the panel
  // offers only those that can be played.
  const QList<PracticeSlot> usable = usableTrainingSlots(screen_.pack_->practiceSlots(), screen_.durationMs());
  if (usable.isEmpty()) {
    screen_.flash(QStringLiteral("先保存带起止点的练习段，再开始串练"));
    co_return;
  }
  auto pausing = screen_.primary_->pause();
  co_await pausing;
  if (life.gone() || !screen_.deps_.sheets || !screen_.pack_) co_return;
  auto asking = screen_.deps_.sheets->trainingPlan(usable, screen_.pack_->trainingPlan());
  const std::optional<TrainingPlan> plan = co_await asking;
  // No plan means the panel gave none; nothing has been stored or changed by then except that the
  // player is paused.
  if (!plan || life.gone() || !screen_.pack_ || !screen_.packRepository_) co_return;

  // The panel may have been open for long, so the plan is put onto the repository's present pack
  // and not onto the copy held by the screen, unless the repository lacks the id.
  const DancePack base = screen_.packRepository_->byId(screen_.pack_->id()).value_or(*screen_.pack_);
  const DancePack changed = base.copyWith({.trainingPlan = *plan});
  auto storing = screen_.storePackChange(changed, QStringLiteral("串练计划未能保存："));
  const bool stored = co_await storing;
  if (life.gone() || !stored) co_return;
  screen_.pack_ = changed;

  const QList<TrainingStep> steps = trainingSteps(*plan, usable, screen_.referenceSpeed());
  // Taken before the loop is removed and the speed changed, since cancel() brings back exactly
  // these values.
  sessionBeforeTraining_ = screen_.session();
  speedBeforeTraining_ = screen_.referenceSpeed();
  trainingQueue_ = std::make_unique<TrainingQueue>(*plan, steps);
  // Each await below is followed by a comparison with this number. cancel() and dispose() raise
  // the counter, and after a cancel trainingQueue_ is null, so the comparison must precede any use
  // of it.
  const int g = ++trainingGeneration_;
  trainingResting_ = false;
  trainingWasPlaying_ = false;
  screen_.bumpTransport();

  // No loop range during the run (the tick keeps it so).
  auto unlooping = screen_.primary_->configurePracticeLoop(std::nullopt);
  co_await unlooping;
  if (life.gone() || trainingGeneration_ != g) co_return;
  auto speeding = screen_.transportPart().setSpeed(trainingQueue_->speed(), true);
  co_await speeding;
  if (life.gone() || trainingGeneration_ != g) co_return;
  auto seeking = screen_.primary_->seek(milliseconds(trainingQueue_->currentStep().aMs()));
  co_await seeking;
  if (life.gone() || trainingGeneration_ != g) co_return;
  auto playing = screen_.transportPart().togglePlay();
  co_await playing;
}

void TrainingPart::tick() {
  // The snapshot holds the flag as earlier ticks left it. The order matters at the end of the
  // video, where the player stops by itself and only the earlier playing shows that a pass was
  // under way.
  const TrainingTickView view{trainingWasPlaying_, screen_.primary_->isPlaying(),
                              screen_.transportBusy() || screen_.loopReturning(), screen_.primary_->position().count(),
                              screen_.primary_->duration().count()};
  if (!trainingQueue_) {
    trainingWasPlaying_ = false;
  } else if (view.playing) {
    // A stopped player does not clear the flag here; notePaused(), advance() and cancel() do, so a
    // pause by hand is not taken for an ended pass.
    trainingWasPlaying_ = true;
  }
  if (!trainingQueue_ || trainingResting_) return;
  if (!passEnded(view, trainingQueue_->currentStep().bMs())) return;
  // Blocks further ticks until advance() has moved the player to the next A; otherwise each tick
  // past B would start another advance().
  trainingResting_ = true;
  // The lambda captures nothing: its parameters live in the coroutine frame, while captures would
  // vanish with the temporary lambda at the first suspension. The life copy can be asked even
  // after the part is gone.
  [](TrainingPart *self, PracticeScreenState::Life life) -> QCoro::Task<void> {
    try {
      auto advancing = self->advance();
      co_await advancing;
    } catch (...) {
      if (!life.destroyed()) logFailure("advancing the run", std::current_exception());
    }
  }(this, screen_.life());
}

QCoro::Task<void> TrainingPart::advance() {
  const auto life = screen_.life();
  if (!trainingQueue_) co_return;
  const int g = trainingGeneration_;
  TrainingQueue *queue = trainingQueue_.get();
  trainingWasPlaying_ = false;
  // The pointer comparison covers the queue itself, as the code below goes on using the raw
  // pointer. The life is asked first so that a true gone() keeps the members unread.
  auto current = [&] { return !life.gone() && trainingGeneration_ == g && trainingQueue_.get() == queue; };
  try {
    auto pausing = screen_.primary_->pause();
    co_await pausing;
    if (!current()) co_return;
    // The last pass is done, so the run is closed and the restored speed is saved.
    if (!queue->advance()) {
      cancel();
      auto saving = screen_.persistProgress(false);
      co_await saving;
      co_return;
    }
    screen_.bumpTransport();
    if (queue->plan().restSeconds() > 0) {
      // Held locally so the timers survive the rest even if the screen is destroyed during it.
      std::shared_ptr<PracticeTimers> timers = screen_.timers_;
      auto resting = timers->wait(std::chrono::seconds(queue->plan().restSeconds()));
      co_await resting;
    }
    if (!current()) co_return;
    auto speeding = screen_.transportPart().setSpeed(queue->speed(), true);
    co_await speeding;
    if (!current()) co_return;
    auto seeking = screen_.primary_->seek(milliseconds(queue->currentStep().aMs()));
    co_await seeking;
    if (!current()) co_return;
    // The rest ends only now, after the seek. With the flag cleared sooner, a tick could find the
    // old position behind B and skip the new pass.
    trainingResting_ = false;
    auto playing = screen_.primary_->play();
    co_await playing;
    if (!life.gone()) screen_.bumpTransport();
  } catch (...) {
    if (life.destroyed()) co_return;
    logFailure("a training pass", std::current_exception());
    // A failure that arrives after a cancel or a new start is logged but does not touch the
    // present run.
    if (!life.gone() && trainingGeneration_ == g) {
      cancel();
      screen_.flash(QStringLiteral("串练已停止，请检查视频后重试"));
    }
  }
}

void TrainingPart::cancel(bool restoreSpeed) {
  // Comes first so that steps waiting in an await see a new number and stop, even when there is no
  // queue left to reset.
  ++trainingGeneration_;
  trainingWasPlaying_ = false;
  // Emptying both members ahead of the return below keeps values of one run from reaching the
  // next.
  const std::optional<PracticeSession> saved = std::exchange(sessionBeforeTraining_, std::nullopt);
  const std::optional<double> speedBefore = std::exchange(speedBeforeTraining_, std::nullopt);
  if (!trainingQueue_) return;
  trainingQueue_.reset();
  trainingResting_ = false;
  if (saved) {
    // Applied to the current session, so fields other than loop mode and range keep their present
    // values. A range end that was unset before the run is cleared through its clear flag.
    screen_.viewModel_->restore(screen_.session().copyWith({.loopMode = saved->loopMode(),
                                                            .startMs = saved->startMs(),
                                                            .endMs = saved->endMs(),
                                                            .clearStart = !saved->startMs(),
                                                            .clearEnd = !saved->endMs()}));
  }
  // The passes' speeds were the run's; the adapters take the speed back at once, so a
  // save right after this stores it.
  if (screen_.primary_ && restoreSpeed && speedBefore && *speedBefore != screen_.referenceSpeed()) {
    // The speed change already starts when the argument is evaluated; this coroutine just waits
    // for it and logs an error, since cancel() itself cannot await.
    [](QCoro::Task<void> speeding, PracticeScreenState::Life life) -> QCoro::Task<void> {
      try {
        co_await speeding;
      } catch (...) {
        if (!life.destroyed()) logFailure("restoring the speed after the run", std::current_exception());
      }
    }(screen_.setPlayerSpeeds(*speedBefore), screen_.life());
  }
  if (screen_.primary_) {
    // The pause is not waited for. The player pointer is used only before the await, so the player
    // may go away while the pause is pending.
    [](VideoPlayerAdapter *player, PracticeScreenState::Life life) -> QCoro::Task<void> {
      try {
        auto pausing = player->pause();
        co_await pausing;
      } catch (...) {
        if (!life.destroyed()) logFailure("pausing after the run", std::current_exception());
      }
    }(screen_.primary_.get(), screen_.life());
  }
  if (screen_.mounted_) screen_.bumpTransport();
}

// ---------------------------------------------------------------- progress marks

QCoro::Task<void> TrainingPart::openProgressMatrix() {
  try {
    if (!screen_.pack_ || !screen_.deps_.sheets || !screen_.mounted_) co_return;
    QPointer<PracticeScreenState> self(&screen_);
    auto showing = screen_.deps_.sheets->progressMatrix(
        *screen_.pack_, [self](QString slotId, double speed) { return cycleThrough(self, std::move(slotId), speed); });
    co_await showing;
  } catch (...) {
    logFailure("the progress matrix", std::current_exception());
  }
}

QCoro::Task<DancePack> TrainingPart::cycleProgressMark(QString slotId, double speed) {
  const auto life = screen_.life();
  if (!screen_.pack_ || !screen_.packRepository_) throw StateError(QStringLiteral("舞段未就绪"));
  // The change is made on a copy; the screen's pack is replaced only after the copy has been
  // stored.
  const DancePack changed = screen_.pack_->cycleProgress(slotId, speed);
  auto storing = screen_.storePackChange(changed, QStringLiteral("练过标记未能保存："));
  const bool stored = co_await storing;
  // Storing may outlast the screen, and screen_ must not be touched after that.
  if (life.destroyed()) throw StateError(QStringLiteral("舞段未就绪"));
  if (!stored) {
    // The matrix shows what is stored. A copy: co_return moves from what it is given.
    if (screen_.pack_) {
      DancePack shown = *screen_.pack_;
      co_return shown;
    }
    throw StateError(QStringLiteral("舞段未就绪"));
  }
  // If the life is gone the caller still gets the stored pack, but the screen is not redrawn.
  if (!life.gone()) {
    screen_.pack_ = changed;
    screen_.rebuild();
  }
  co_return changed;
}

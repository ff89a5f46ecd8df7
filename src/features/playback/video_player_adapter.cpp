/*
 * Plays a file through a platform player and, for a practice range, through a loop engine that
 * stands in for it while activeLoop_ is set. open() tries the file itself and falls back to a
 * converted copy when the player rejects it. A loop becomes active in one of two ways:
 * preparePracticePlayback awaits it in preparingLoop_, or it is prepared in waitingLoop_ during
 * the first pass and takes over when a player tick reaches the range's end. Other calls can run
 * during an await, so pending work is recognised by generation counters and by the field that
 * holds its engine or conversion.
 */
#include "features/playback/video_player_adapter.h"

#include <exception>

#include <QDebug>
#include <QFileInfo>
#include <QPointer>

#include "core/playback_speed.h"
#include "core/run_detached.h"
#include "core/state_error.h"
#include "features/playback/player_view.h"
#include "core/video_source_rejected.h"

using namespace std::chrono_literals;

namespace {

// The text of a failure as the screens show it: state errors read
// "Bad state: " followed by their message.
QString failureText(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const StateError &e) {
    return QStringLiteral("Bad state: ") + e.text();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

// The co_return is never reached but makes this a coroutine: the error is kept in the returned
// task and surfaces where it is awaited, not at the call.
QCoro::Task<void> cancelledOpen() {
  throw StateError(QStringLiteral("已取消"));
  co_return;
}

// The shared_ptr is taken by value, so the coroutine itself keeps the player alive until its
// disposal ends, though nobody awaits it.
QCoro::Task<void> disposeDetached(std::shared_ptr<PlatformVideoPlayer> player) {
  try {
    co_await player->dispose();
  } catch (const std::exception &e) {
    qDebug() << "disposing a video player failed:" << e.what();
  }
}

// Pauses a player that may be let go of meanwhile.
QCoro::Task<void> pauseHeld(std::shared_ptr<PlatformVideoPlayer> player) { co_await player->pause(); }

}  // namespace

VideoPlayerAdapter::VideoPlayerAdapter(std::optional<bool> preferPlatformView, VideoPlayerServices services,
                                       QObject *parent)
    : MediaPlayerController(parent), services_(std::move(services)), preferPlatformView_(preferPlatformView) {}

// A destructor cannot await, so the player goes to disposeDetached. It is disconnected first, so
// that changes during its disposal do not reach onTick.
VideoPlayerAdapter::~VideoPlayerAdapter() {
  // An adapter dropped without release still ends what it owns.
  cancelLoopPreparation();
  cancelWaitingLoop();
  if (auto loop = std::exchange(activeLoop_, nullptr)) loop->dispose();
  if (conversion_) conversion_->cancel();
  if (auto player = std::exchange(controller_, nullptr)) {
    disconnect(player.get(), nullptr, this, nullptr);
    disposeDetached(std::move(player));
  }
}

void VideoPlayerAdapter::notify() {
  if (!listenersDisposed_) emit changed();
}

void VideoPlayerAdapter::bumpViewRevision() {
  ++viewRevision_;
  if (!listenersDisposed_) emit viewRevisionChanged();
}

// Runs on each change of the platform player. A completed hand-over has already notified, so the
// tick is not reported a second time.
void VideoPlayerAdapter::onTick() {
  if (released_) return;
  if (!handOverAtEnd()) notify();
}

QCoro::Task<void> VideoPlayerAdapter::open(QString path) {
  QPointer<VideoPlayerAdapter> self(this);
  // A later open() or cancelPendingOpen() raises the counter; comparing it with this copy after an
  // await tells whether this call is still the current one.
  const int generation = ++openGeneration_;
  // Taken out of the field before it is cancelled, so the older open() no longer finds its
  // conversion there and leaves converting_ alone.
  if (auto previous = std::exchange(conversion_, nullptr)) previous->cancel();
  converting_ = false;
  ++speedGeneration_;

  warmUp_.reset();
  cancelWaitingLoop();
  // The loop ends while the old player still exists, since endLoop seeks that player; disposeInner
  // follows.
  co_await endLoop(false);
  if (!self) throw StateError(QStringLiteral("已取消"));
  failedLoopRange_.reset();

  path_ = path;
  co_await disposeInner();
  if (!self) throw StateError(QStringLiteral("已取消"));
  released_ = false;
  ownError_.reset();

  const QFileInfo info(path);
  if (!info.exists()) {
    ownError_ = QStringLiteral("视频文件不存在：") + path;
    notify();
    throw StateError(*ownError_);
  }
  if (info.size() <= 0) {
    ownError_ = QStringLiteral("视频文件为空：") + path;
    notify();
    throw StateError(*ownError_);
  }

  // co_await is not allowed in a catch handler, so the rejection is carried out of it and handled
  // below. Any other failure of openFile goes straight to the caller.
  std::exception_ptr rejection;
  try {
    co_await openFile(path);
    if (self && openGeneration_ == generation) warmUpLoop();
    co_return;
  } catch (const VideoSourceRejected &) {
    rejection = std::current_exception();
  }
  if (!self || released_ || openGeneration_ != generation) std::rethrow_exception(rejection);

  // The platform player refused the file: open a converted copy instead.
  auto conversion = services_.createConversion();
  conversion_ = conversion;
  // openFile has left its error text here. Views look at lastError() before the waiting text, so
  // it would hide the message about converting.
  ownError_.reset();
  converting_ = true;
  notify();

  std::exception_ptr failure;
  try {
    CompatibleVideoConversion::OpenCallback callback = [self, generation](QString converted) {
      return self ? self->openConverted(std::move(converted), generation) : cancelledOpen();
    };
    co_await conversion->open(path, std::move(callback));
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) conversion->cancel();
  // Only the call whose conversion is still in the field may end the converting state; a newer
  // open() has put its own there or emptied it.
  if (self && conversion_ == conversion) {
    converting_ = false;
    if (!released_) notify();
  }
  if (failure) std::rethrow_exception(failure);
  if (self && openGeneration_ == generation) warmUpLoop();
}

// Receives the converted file, possibly after the user has moved on: a copy made for generation 3
// is refused once openGeneration_ is 4, so it cannot replace the newer file's player.
QCoro::Task<void> VideoPlayerAdapter::openConverted(QString file, int generation) {
  if (released_ || openGeneration_ != generation) throw StateError(QStringLiteral("已取消"));
  ownError_.reset();
  co_await openFile(std::move(file));
}

QCoro::Task<void> VideoPlayerAdapter::openFile(QString file) {
  QPointer<VideoPlayerAdapter> self(this);
  // A player that refused its file (still `controller`) gives way to this one.
  if (auto refused = std::exchange(controller_, nullptr)) {
    disconnect(refused.get(), nullptr, this, nullptr);
    disposeDetached(std::move(refused));
  }

  const VideoViewKind kind =
      preferPlatformView_.value_or(false) ? VideoViewKind::platformView : VideoViewKind::texture;
  std::shared_ptr<PlatformVideoPlayer> player = services_.createPlayer(file, kind);
  // Stored before initialize() is awaited, so a release or another open() in the meantime finds
  // this player and can dispose it.
  controller_ = player;
  connect(player.get(), &PlatformVideoPlayer::changed, this, &VideoPlayerAdapter::onTick);

  bool initialised = false;
  std::exception_ptr failure;
  try {
    std::exception_ptr initFailure;
    try {
      co_await player->initialize();
    } catch (...) {
      initFailure = std::current_exception();
    }
    // A std::exception from initialize() leaves here as VideoSourceRejected, the type that makes
    // open() try a conversion. Failures of the volume, speed and looping calls further down keep
    // their own type and reach the caller instead.
    if (initFailure) {
      try {
        std::rethrow_exception(initFailure);
      } catch (const VideoSourceRejected &) {
        throw;
      } catch (const StateError &e) {
        throw VideoSourceRejected(e.text());
      } catch (const std::exception &e) {
        throw VideoSourceRejected(QString::fromUtf8(e.what()));
      }
    }
    initialised = true;
    if (!player->isInitialized() || player->errorDescription()) {
      throw VideoSourceRejected(player->errorDescription().value_or(QStringLiteral("播放器未能打开视频")));
    }
    co_await player->setLooping(false);
    co_await player->setVolume(muted_ ? 0.0 : 1.0);
    co_await player->setPlaybackSpeed(speed_);
    // A new player shows its first frame already: a seek to zero would decode it again.
    if (auto error = player->errorDescription()) throw StateError(*error);
  } catch (...) {
    failure = std::current_exception();
  }

  if (!self) {
    if (failure) std::rethrow_exception(failure);
    co_return;
  }
  if (failure) {
    ownError_ = QStringLiteral("无法打开视频：") + failureText(failure);
    // A player that failed after initialising is closed here, unless another has taken its place.
    // One that failed while initialising stays in controller_ until the next openFile or
    // disposeInner removes it.
    if (initialised && controller_ == player) {
      co_await disposeInner();
      if (!self) std::rethrow_exception(failure);
    }
  }
  if (!released_) notify();
  if (failure) std::rethrow_exception(failure);
}

// Does not interrupt a player that is already initialising. The raised counter keeps the pending
// open() from starting a conversion afterwards or accepting a converted file.
void VideoPlayerAdapter::cancelPendingOpen() {
  ++openGeneration_;
  if (conversion_) conversion_->cancel();
}

QCoro::Task<void> VideoPlayerAdapter::release() {
  QPointer<VideoPlayerAdapter> self(this);
  warmUp_.reset();
  cancelLoopPreparation();
  cancelWaitingLoop();
  if (auto loop = std::exchange(activeLoop_, nullptr)) loop->dispose();
  if (conversion_) conversion_->cancel();
  // Set before the await, so ticks, loop results and late conversions that arrive during the
  // disposal are turned away.
  released_ = true;
  co_await disposeInner();
  if (!self) co_return;
  listenersDisposed_ = true;
  disconnect(this, &MediaPlayerController::changed, nullptr, nullptr);
  disconnect(this, &VideoPlayerAdapter::viewRevisionChanged, nullptr, nullptr);
}

// The field is emptied before the await: a second caller meanwhile finds null and does not dispose
// the same player again. The local pointer keeps the player alive until then.
QCoro::Task<void> VideoPlayerAdapter::disposeInner() {
  auto player = std::exchange(controller_, nullptr);
  if (!player) co_return;
  disconnect(player.get(), nullptr, this, nullptr);
  co_await player->dispose();
}

QCoro::Task<void> VideoPlayerAdapter::play() {
  // No notify() here: the engine's own changes reach the listeners through the callback given in
  // createLoop.
  if (activeLoop_) {
    activeLoop_->play();
    co_return;
  }
  QPointer<VideoPlayerAdapter> self(this);
  if (auto player = controller_) co_await player->play();
  if (self) notify();
}

// Loops that are not active yet are dropped first; otherwise one could finish preparing and start
// to play after the pause.
QCoro::Task<void> VideoPlayerAdapter::pause() {
  cancelLoopPreparation();
  cancelWaitingLoop();
  if (activeLoop_) {
    activeLoop_->pause();
    co_return;
  }
  QPointer<VideoPlayerAdapter> self(this);
  ++speedGeneration_;
  if (auto player = controller_) co_await player->pause();
  if (self) notify();
}

QCoro::Task<void> VideoPlayerAdapter::seek(std::chrono::milliseconds position) {
  cancelLoopPreparation();
  if (activeLoop_ && activeLoop_->contains(position)) {
    activeLoop_->seek(position);
    notify();
    co_return;
  }
  QPointer<VideoPlayerAdapter> self(this);
  // endLoop first seeks the player to where the loop stood, and the seek to the wanted position
  // follows, so it has the last word.
  co_await endLoop(false);
  if (!self) co_return;
  if (auto player = controller_) co_await player->seekTo(position);
}

QCoro::Task<void> VideoPlayerAdapter::setSpeed(double speed) {
  // Refused before it is stored: a kept bad speed would fail every later open.
  checkPlaybackSpeed(speed);
  QPointer<VideoPlayerAdapter> self(this);
  // If setSpeed(0.75) arrives while setSpeed(0.5) still awaits the player, the counter has moved
  // on and the first call stays silent; speed_ holds 0.75 from the moment of the second call.
  const int generation = ++speedGeneration_;
  speed_ = speed;
  if (activeLoop_) activeLoop_->setRate(speed);
  // The player gets the speed even under an active loop, because it carries on when the loop ends.
  if (auto player = controller_) co_await player->setPlaybackSpeed(speed);
  if (self && speedGeneration_ == generation && !released_) notify();
}

// The flag is kept as well as applied: openFile and the loop preparations read it for players and
// engines made later.
QCoro::Task<void> VideoPlayerAdapter::setMuted(bool muted) {
  muted_ = muted;
  if (activeLoop_) activeLoop_->setMuted(muted);
  if (auto player = controller_) co_await player->setVolume(muted ? 0.0 : 1.0);
}

// The loop is asked first, since the player below does not follow it and would report an outdated
// place.
std::chrono::milliseconds VideoPlayerAdapter::position() const {
  if (activeLoop_) return activeLoop_->position();
  if (controller_) return controller_->position();
  return 0ms;
}

// The length of the whole file even while a loop plays only its range.
std::chrono::milliseconds VideoPlayerAdapter::duration() const {
  return controller_ ? controller_->duration() : 0ms;
}

bool VideoPlayerAdapter::isPlaying() const {
  if (activeLoop_) return activeLoop_->playing();
  return controller_ && controller_->isPlaying();
}

bool VideoPlayerAdapter::isInitialized() const { return controller_ && controller_->isInitialized(); }

std::optional<QString> VideoPlayerAdapter::lastError() const {
  if (ownError_) return ownError_;
  return controller_ ? controller_->errorDescription() : std::nullopt;
}

// Width by height, so 1920 x 1080 gives about 1.78. A size with a zero or negative side counts as
// unknown, which also rules out a division by zero.
std::optional<double> VideoPlayerAdapter::sourceAspectRatio() const {
  if (!controller_) return std::nullopt;
  const QSize size = controller_->size();
  if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
  return double(size.width()) / double(size.height());
}

QCoro::Task<std::chrono::milliseconds> VideoPlayerAdapter::samplePosition() {
  if (activeLoop_) co_return position();
  QPointer<VideoPlayerAdapter> self(this);
  if (auto player = controller_) {
    const auto fresh = co_await player->queryPosition();
    // Without a fresh answer the last known position serves, or zero when the adapter went during
    // the query.
    if (fresh) co_return *fresh;
  }
  co_return self ? position() : 0ms;
}

QCoro::Task<std::chrono::milliseconds> VideoPlayerAdapter::capturePausedPosition() { co_return position(); }

QCoro::Task<std::optional<RecordingAlignment>> VideoPlayerAdapter::captureRecordingAlignment() {
  co_return std::optional<RecordingAlignment>();
}

QCoro::Task<void> VideoPlayerAdapter::configurePracticeLoop(std::optional<LoopRange> range) {
  // Setting the same range again changes nothing, so a range remembered as failed stays failed; a
  // different range clears that memory.
  if (range == loopRange_) co_return;
  loopRange_ = range;
  failedLoopRange_.reset();
  cancelWaitingLoop();
  // Cut as soon as the range is set, playing or not, so the first wrap is gapless too.
  warmUpLoop();
  if (activeLoop_ || preparingLoop_) co_await endLoop(true);
}

void VideoPlayerAdapter::warmUpLoop() {
  warmUp_.reset();
  if (!loopRange_ || !path_ || released_ || !services_.warmUpLoop) return;
  const LoopRange range = *loopRange_;
  // The same limits on the range as in loopable(), but without a start position: a range that
  // cannot loop is not worth cutting.
  if (range.startMs < 0 || range.startMs >= range.endMs || range.endMs - range.startMs > kMaxLoopSpanMs) return;
  QPointer<VideoPlayerAdapter> self(this);
  // Cut for a start where playback stands: a loop started there finds its clip ready.
  warmUp_ = services_.warmUpLoop(*path_, range, position(), [self, range] {
    // The range cannot loop: playback seeks back at B instead, and the screen says so.
    if (!self || self->released_ || self->loopRange_ != range) return;
    self->failedLoopRange_ = range;
    self->notify();
  });
}

// True means the loop is active and ready to play; false leaves playback to the player, either
// because no loop is possible or because one is to take over later.
QCoro::Task<bool> VideoPlayerAdapter::preparePracticePlayback(std::chrono::milliseconds startPosition) {
  if (!loopRange_) co_return false;
  const LoopRange range = *loopRange_;
  const bool looping = activeLoop_ && activeLoop_->range() == range;
  if (!looping && loopable(range, startPosition) && !loopClipReady(startPosition)) {
    // Its clip is still being cut: the player plays the first pass now instead of waiting,
    // and the loop takes over when playback reaches B.
    waitForEnd(range);
    co_return false;
  }
  co_return co_await prepareLoop(range, startPosition);
}

// Without the service or a source there is nothing to ask, and true sends the caller on to
// prepareLoop, which awaits the engine's preparation itself.
bool VideoPlayerAdapter::loopClipReady(std::chrono::milliseconds position) const {
  if (!services_.loopClipKept || !loopRange_ || !path_) return true;
  return services_.loopClipKept(*path_, *loopRange_, position);
}

// The start may lie before A but not at or after B. With A = 10000 and B = 14000, a start at 9000
// makes a first pass of 5000 ms, and that length must fit the limit as well as the 4000 ms of the
// range; a start at 14000 is refused.
bool VideoPlayerAdapter::loopable(LoopRange range, std::chrono::milliseconds startPosition) const {
  const std::int64_t a = range.startMs;
  const std::int64_t b = range.endMs;
  const std::int64_t p = startPosition.count();
  return path_ && range != failedLoopRange_ && a >= 0 && a < b && b - a <= kMaxLoopSpanMs &&
         b - p <= kMaxLoopSpanMs && p < b;
}

// The engine is shared with the coroutines that prepare it and may outlive the adapter, hence the
// QPointer in its callback.
std::shared_ptr<PracticeLoopEngine> VideoPlayerAdapter::createLoop(LoopRange range) {
  QPointer<VideoPlayerAdapter> self(this);
  // Once it plays, the loop's own changes reach the listeners.
  return services_.createLoop(range, [self] {
    if (self && !self->released_ && self->activeLoop_) self->notify();
  });
}

// Needs path_ to be set, which the caller has checked through loopable(). A repeated call for the
// same range keeps the engine that is already preparing.
void VideoPlayerAdapter::waitForEnd(LoopRange range) {
  if (waitingLoop_ && waitingLoop_->range() == range) return;
  cancelWaitingLoop();
  std::shared_ptr<PracticeLoopEngine> loop = createLoop(range);
  // Stored before the coroutine starts, because that compares the field with its own engine to
  // learn whether it was cancelled.
  waitingLoop_ = loop;
  waitingLoopReady_ = false;
  runDetached(prepareWaitingLoop(std::move(loop), *path_), QStringLiteral("loop taking over at B"));
}

QCoro::Task<void> VideoPlayerAdapter::prepareWaitingLoop(std::shared_ptr<PracticeLoopEngine> loop, QString source) {
  QPointer<VideoPlayerAdapter> self(this);
  const LoopRange range = loop->range();
  bool failed = false;
  try {
    // Prepared for a start at A, whatever the player's position: the engine comes in at B, where
    // playback returns to A.
    co_await loop->prepare(std::move(source), std::chrono::milliseconds(range.startMs), muted_, speed_);
  } catch (const std::exception &e) {
    qDebug() << "loop preparation failed:" << e.what();
    failed = true;
  } catch (...) {
    failed = true;
  }
  // Cancelled (the field is cleared first), replaced, or the adapter went.
  if (!self || waitingLoop_ != loop) {
    loop->dispose();
    co_return;
  }
  if (failed) {
    waitingLoop_.reset();
    loop->dispose();
    failedLoopRange_ = range;
    if (!released_) notify();
    co_return;
  }
  waitingLoopReady_ = true;
  // The player may have passed B while the clip was being cut, so the hand-over is tried now
  // instead of at the next tick.
  if (!handOverAtEnd() && !released_) notify();
}

// Swaps the player for the waiting loop once B is reached. With a range of 10000 to 14000, a tick
// at 13980 does nothing and one at 14020 starts the loop from 10000. Returns true only when the
// loop has taken over, and has then notified.
bool VideoPlayerAdapter::handOverAtEnd() {
  if (!waitingLoop_ || !waitingLoopReady_ || activeLoop_ || released_) return false;
  const auto player = controller_;
  if (!player || player->position().count() < waitingLoop_->range().endMs) return false;
  std::shared_ptr<PracticeLoopEngine> loop = std::exchange(waitingLoop_, nullptr);
  waitingLoopReady_ = false;
  try {
    // Speed and mute may have changed since prepare(): setSpeed and setMuted reach the active loop
    // only, not a waiting one.
    loop->setRate(speed_);
    loop->setMuted(muted_);
    loop->play();
  } catch (const std::exception &e) {
    // No sound output for the loop: the screen returns to A by seeking, this time and later.
    qDebug() << "loop could not take over:" << e.what();
    loop->dispose();
    failedLoopRange_ = loop->range();
    notify();
    return false;
  }
  // Made active only after play() has succeeded, so a throw above leaves the player in charge with
  // nothing to undo.
  activeLoop_ = std::move(loop);
  bumpViewRevision();
  runDetached(pauseHeld(std::move(player)), QStringLiteral("pausing the player under the loop"));
  notify();
  return true;
}

// Emptying the field first lets prepareWaitingLoop see a cancellation, so a failure caused by this
// disposal does not mark the range as failed.
void VideoPlayerAdapter::cancelWaitingLoop() {
  waitingLoopReady_ = false;
  if (auto loop = std::exchange(waitingLoop_, nullptr)) loop->dispose();
}

QCoro::Task<bool> VideoPlayerAdapter::prepareComparisonPlayback(MediaPlayerController *, std::chrono::milliseconds) {
  co_return false;
}

QCoro::Task<void> VideoPlayerAdapter::endComparisonPlayback() {
  cancelWaitingLoop();
  co_await endLoop(false);
}

QCoro::Task<void> VideoPlayerAdapter::prepareSynchronizedStart(std::chrono::milliseconds) { co_return; }

QCoro::Task<bool> VideoPlayerAdapter::synchronizeStart(bool, std::chrono::milliseconds) { co_return false; }

QCoro::Task<bool> VideoPlayerAdapter::tryLoopRestart(std::function<bool()>) { co_return false; }

// Made without a parent, as the caller owns it. The view holds the adapter through a QPointer, so
// it may outlive it.
QWidget *VideoPlayerAdapter::buildView(bool mirrored) { return new PlayerView(this, mirrored); }

void VideoPlayerAdapter::cancelLoopPreparation() {
  // The field is cleared before the engine is disposed: a disposal that makes
  // the preparation fail must not find it still preparing, or the range would
  // be remembered as one that cannot loop.
  if (auto loop = std::exchange(preparingLoop_, nullptr)) loop->dispose();
}

// Prepares an engine and makes it active, without starting it. Returns false when the range cannot
// loop, the preparation fails or it is cancelled meanwhile; an engine already active for this
// range gives true at once.
QCoro::Task<bool> VideoPlayerAdapter::prepareLoop(LoopRange range, std::chrono::milliseconds startPosition) {
  if (!loopable(range, startPosition)) co_return false;
  if (activeLoop_ && activeLoop_->range() == range) co_return true;

  cancelLoopPreparation();
  cancelWaitingLoop();
  QPointer<VideoPlayerAdapter> self(this);
  std::shared_ptr<PracticeLoopEngine> loop = createLoop(range);
  preparingLoop_ = loop;
  notify();

  bool result = false;
  bool failed = false;
  try {
    const QString source = *path_;
    co_await loop->prepare(source, startPosition, muted_, speed_);
    // Only the engine still in preparingLoop_ may become active: a pause, a seek or a newer
    // preparation has emptied or refilled the field.
    if (self && !released_ && preparingLoop_ == loop) {
      loop->setRate(speed_);
      loop->setMuted(muted_);
      // An older loop is kept until its successor is ready, so a failed preparation does not take
      // it away.
      if (activeLoop_) activeLoop_->dispose();
      activeLoop_ = loop;
      bumpViewRevision();
      result = true;
    }
  } catch (const std::exception &e) {
    qDebug() << "loop preparation failed:" << e.what();
    failed = true;
  } catch (...) {
    failed = true;
  }
  if (!self) {
    loop->dispose();
    co_return false;
  }
  // A failure counts against the range only if the engine was not cancelled.
  if (failed && preparingLoop_ == loop) failedLoopRange_ = range;
  // Covers failure and cancellation alike. A cancelled engine has been disposed once already, so
  // dispose() must bear a second call.
  if (activeLoop_ != loop) loop->dispose();
  if (preparingLoop_ == loop) preparingLoop_.reset();
  if (!released_) notify();
  co_return result;
}

QCoro::Task<void> VideoPlayerAdapter::endLoop(bool resume) {
  cancelLoopPreparation();
  auto loop = std::exchange(activeLoop_, nullptr);
  if (!loop) co_return;
  // Position and playing state are read before dispose(). If the loop stood at 12500, the player
  // is sought to 12500 and, when resume is set and the loop was playing, goes on from there.
  const auto position = loop->position();
  const bool wasPlaying = loop->playing();
  loop->dispose();
  bumpViewRevision();
  auto player = controller_;
  if (!player) co_return;
  QPointer<VideoPlayerAdapter> self(this);
  co_await player->seekTo(position);
  if (!self) co_return;
  // Checked again after the seek: a release or another open() during it must not have this player
  // start up.
  if (resume && wasPlaying && !released_ && controller_ == player) co_await player->play();
}

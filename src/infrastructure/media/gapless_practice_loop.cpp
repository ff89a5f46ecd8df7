/*
 * Plays one range of a video as a loop, with the audio position as the clock and the pictures
 * following it. prepare() takes a clip from the shared cache or waits for a cut, loads the PCM
 * into the audio library and decodes the first frames; play(), pause() and seek() then drive the
 * library handle. A timer calls refresh(), which shows the frame for the current position and
 * starts decoding its neighbours on worker threads. Coroutines can resume after dispose() or after
 * destruction, so they check a QPointer and disposed_ before going on.
 */
#include "infrastructure/media/gapless_practice_loop.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QCoroFuture>

#include "core/app_paths.h"
#include "core/state_error.h"
#include "infrastructure/media/loop_audio_api.h"

namespace {

constexpr int64_t kMaxClipMs = 90000;
// How far before the clip's end the last frame may start: a 10000 ms clip needs a last frame time
// of at least 9750 ms.
constexpr int64_t kEndSlackMs = 250;
constexpr int kMaxDecodes = 3;

// Holds a cut for a loop to come; tells once when it failed.
class ClipWarmUp : public LoopWarmUp {
 public:
  ClipWarmUp(std::shared_ptr<LoopClipJob> job, std::function<void()> onFailed)
      : job_(std::move(job)), onFailed_(std::move(onFailed)) {
    // Paired with letGo() in the destructor, so the job counts as wanted for as long as this
    // object lives.
    job_->hold();
    // Calls through the guard are dropped with this object.
    if (job_->ended()) {
      // The finished signal of an ended job will not come again. Queueing the report keeps
      // onFailed from running inside the constructor.
      QMetaObject::invokeMethod(&guard_, [this] { report(); }, Qt::QueuedConnection);
    } else {
      QObject::connect(job_.get(), &LoopClipJob::finished, &guard_, [this] { report(); });
    }
  }
  ~ClipWarmUp() override { job_->letGo(); }

 private:
  void report() {
    // Emptying the callback before calling it ensures that it runs at most once.
    if (!job_->clip() && onFailed_) std::exchange(onFailed_, nullptr)();
  }

  std::shared_ptr<LoopClipJob> job_;
  std::function<void()> onFailed_;
  QObject guard_;
};

}  // namespace

std::shared_ptr<LoopWarmUp> GaplessPracticeLoop::warmUp(const QString &source, LoopRange range,
                                                        std::chrono::milliseconds start, std::function<void()> onFailed,
                                                        LoopTranscoder transcoder) {
  // A start at or past B has no lead-in to B, so the cut begins from A: with a range of 10000 to
  // 20000 ms, a start of 25000 is replaced by 10000.
  LoopCutPlan plan = LoopCutPlan::make(range, start.count() < range.endMs ? start.count() : range.startMs);
  if (plan.lengthMs() > kMaxClipMs) plan = LoopCutPlan::make(range, range.startMs);
  if (range.startMs < 0 || plan.lengthMs() <= 0 || plan.lengthMs() > kMaxClipMs) return nullptr;
  const QString path = QFileInfo(source).absoluteFilePath();
  const LoopClipKey key = LoopClipKey::of(path, plan);
  if (!key.known()) return nullptr;
  // The clip is there already, so the caller gets a plain object that holds no job; null is kept
  // for ranges and files that cannot be warmed up.
  if (LoopClipCache::instance().find(key)) return std::make_shared<LoopWarmUp>();
  return std::make_shared<ClipWarmUp>(LoopClipCache::instance().cut(key, plan, path, transcoder),
                                      std::move(onFailed));
}

bool GaplessPracticeLoop::clipKept(const QString &source, LoopRange range, std::chrono::milliseconds start) {
  const LoopCutPlan plan = LoopCutPlan::make(range, start.count());
  if (range.startMs < 0 || plan.lengthMs() <= 0 || plan.lengthMs() > kMaxClipMs) return false;
  const LoopClipKey key = LoopClipKey::of(QFileInfo(source).absoluteFilePath(), plan);
  return key.known() && LoopClipCache::instance().find(key).has_value();
}

GaplessPracticeLoop::GaplessPracticeLoop(LoopRange range, std::function<void()> onChanged,
                                         LoopTranscoder transcoder)
    : range_(range), onChanged_(std::move(onChanged)), transcoder_(std::move(transcoder)), frame_(new LoopFrame(this)) {}

GaplessPracticeLoop::~GaplessPracticeLoop() { dispose(); }

// Positions are counted from the origin, so it may be set only once; a second prepare() on the
// same object ends in this logic_error.
void GaplessPracticeLoop::setOrigin(int64_t origin) {
  if (origin_) {
    throw std::logic_error("the clip origin is set already");
  }
  origin_ = origin;
}

int64_t GaplessPracticeLoop::relativeMs() const {
  if (handle_ == nullptr) {
    return 0;
  }
  // The library counts audio frames at 48 kHz, 48 to the millisecond: frame 48000 is 1000 ms after
  // the origin.
  return _AudioApi::instance().position(handle_) / 48;
}

// The lead-in before A counts as inside, B itself does not.
bool GaplessPracticeLoop::contains(std::chrono::milliseconds position) const {
  const int64_t ms = position.count();
  return originMs() <= ms && ms < range_.endMs;
}

// Each step that can suspend is followed by a check that the object still exists and is not
// disposed. prepared_ is set last, so refresh() does nothing until the handle, the index and the
// first frames are in place.
QCoro::Task<void> GaplessPracticeLoop::prepare(QString source, std::chrono::milliseconds start, bool muted,
                                               double rate) {
  QPointer<GaplessPracticeLoop> self(this);
  const int64_t startMs = start.count();
  LoopCutPlan plan = LoopCutPlan::make(range_, startMs);
  if (plan.lengthMs() > kMaxClipMs) {
    // Set even on this failure, so that position() answers in source time.
    setOrigin(plan.origin);
    throw StateError(QStringLiteral("片段超过准备范围"));
  }
  // A clip kept from an earlier cut, or the cut of it that runs (started when the range
  // was set), or a new one; a clip that begins earlier serves as well, from its own origin.
  const QString path = QFileInfo(source).absoluteFilePath();
  const LoopClipKey key = LoopClipKey::of(path, plan);
  const std::optional<LoopClipCache::Kept> kept = LoopClipCache::instance().find(key);
  std::shared_ptr<const LoopClip> clip = kept ? kept->clip : nullptr;
  std::shared_ptr<LoopClipJob> job;
  if (kept) {
    // The plan is rebuilt around the origin of the clip actually used. If that is 4000 ms and
    // playback should start at 5000, seek() goes to 1000 ms, audio frame 48000, within the clip.
    plan = LoopCutPlan::make(range_, kept->key.origin);
  } else if (!disposed_) {
    job = LoopClipCache::instance().cut(key, plan, path, transcoder_);
    plan = LoopCutPlan::make(range_, job->key().origin);
  }
  setOrigin(plan.origin);
  if (disposed_) {
    throw StateError(QStringLiteral("已取消"));
  }
  if (!clip) {
    job->hold();
    job_ = job;
    // Completed by the end of the job or by dispose(), whichever comes first.
    clipWait_ = Completion<void>();
    job->notifyEnd(clipWait_);
    // The coroutine waits on its own copy, because the member goes away if the object is destroyed
    // meanwhile.
    const Completion<void> waiting = clipWait_;
    co_await waiting;
    if (!self) {
      throw StateError(QStringLiteral("片段未准备完成"));
    }
    // dispose() let go of the job already.
    if (job_ == job) {
      job_.reset();
      job->letGo();
    }
    if (disposed_) {
      throw StateError(QStringLiteral("片段未准备完成"));
    }
    if (!job->clip()) {
      throw StateError(job->error());
    }
    clip = job->clip();
  }

  frameIndex_ = LoopFrameIndex::parse(clip->frameStats, clip->mjpeg.size(), plan.preRollMs());
  // Without this check, a clip whose pictures stop early would freeze on its last frame while the
  // sound goes on.
  if (frameIndex_->times().back() < plan.lengthMs() - kEndSlackMs) {
    throw StateError(QStringLiteral("片段末尾缺少视频帧"));
  }
  mjpeg_ = clip->mjpeg;
  const int64_t pcmLength = clip->pcm.size();
  // 192 bytes per millisecond are 48 stereo frames of 4 bytes, so 10000 ms allow 1920000 bytes.
  // The limit also bounds the copy into the library's buffer.
  if (disposed_ || pcmLength < 1 || pcmLength > plan.lengthMs() * 192) {
    throw StateError(QStringLiteral("片段音轨无效"));
  }

  _AudioApi &api = _AudioApi::instance();
  handle_ = api.create(static_cast<int32_t>(plan.clipFrames()), static_cast<int32_t>(plan.loopStartFrame(range_)));
  if (handle_ == nullptr) {
    throw StateError(QStringLiteral("无法建立音频输出"));
  }
  std::memcpy(api.data(handle_), clip->pcm.constData(), static_cast<size_t>(pcmLength));

  // Stored before seek(), which applies both to the voice.
  rate_ = rate;
  muted_ = muted;
  seek(start);

  // decode() also shows the frame when it is the current one, so an empty picture afterwards means
  // that there is nothing to show.
  co_await decode(frameIndex_->frameAt(relativeMs()));
  if (!self || disposed_ || frame_->isEmpty()) {
    throw StateError(QStringLiteral("未取得片段首帧"));
  }
  // Decoded ahead so that the first jump back to A has its picture ready.
  co_await decode(frameIndex_->frameAt(loopOffsetMs()));
  if (!self) {
    throw StateError(QStringLiteral("已取消"));
  }
  prepared_ = true;
}

void GaplessPracticeLoop::play() {
  if (playing_) {
    return;
  }
  // Thrown before playing_ changes, so a failed start leaves the loop paused.
  if (handle_ == nullptr || _AudioApi::instance().running(handle_, 1) == 0) {
    throw StateError(QStringLiteral("循环启动失败"));
  }
  playing_ = true;
  if (refreshTimer_ == nullptr) {
    refreshTimer_ = new QTimer(this);
    refreshTimer_->setTimerType(Qt::PreciseTimer);
    refreshTimer_->setInterval(12);
    connect(refreshTimer_, &QTimer::timeout, this, &GaplessPracticeLoop::tick);
  }
  refreshTimer_->start();
  notify();
}

void GaplessPracticeLoop::pause() {
  if (!playing_) {
    return;
  }
  if (handle_ != nullptr) {
    _AudioApi::instance().running(handle_, 0);
  }
  playing_ = false;
  if (refreshTimer_ != nullptr) {
    refreshTimer_->stop();
  }
  // Catches up with the position at which the sound stopped, which may be later than the last
  // tick.
  refresh();
  notify();
}

void GaplessPracticeLoop::seek(std::chrono::milliseconds position) {
  // Kept at least 1 ms before B: with origin 4000 and B at 10000, a position of 12000 becomes
  // 5999, audio frame 287952. Positions before the origin become 0.
  const int64_t r = std::clamp<int64_t>(position.count() - originMs(), 0, std::max<int64_t>(0, lengthMs() - 1));
  if (handle_ == nullptr || _AudioApi::instance().seek(handle_, static_cast<int32_t>(r * 48)) == 0) {
    throw StateError(QStringLiteral("音频定位失败"));
  }
  // A seek gives the library a new voice, at its own rate and volume.
  setRate(rate_);
  setMuted(muted_);
  if (playing_ && _AudioApi::instance().running(handle_, 1) == 0) {
    throw StateError(QStringLiteral("音频续播失败"));
  }
  refresh();
}

void GaplessPracticeLoop::setRate(double rate) {
  // Remembered before the library is asked, so the next seek() applies this rate even if the call
  // below fails.
  rate_ = rate;
  if (handle_ == nullptr || _AudioApi::instance().rate(handle_, static_cast<float>(rate)) == 0) {
    throw StateError(QStringLiteral("设置循环速度失败"));
  }
}

void GaplessPracticeLoop::setMuted(bool muted) {
  muted_ = muted;
  if (handle_ == nullptr || _AudioApi::instance().volume(handle_, muted ? 0.0f : 1.0f) == 0) {
    throw StateError(QStringLiteral("设置循环音量失败"));
  }
}

void GaplessPracticeLoop::dispose() {
  if (disposed_) {
    return;
  }
  // Set first, so that a prepare() resumed by the completion below sees it and gives up.
  disposed_ = true;
  if (refreshTimer_ != nullptr) {
    refreshTimer_->stop();
  }
  if (auto job = std::exchange(job_, nullptr)) {
    // ffmpeg is killed unless the cut is wanted elsewhere; then this prepare gives up now.
    job->letGo();
    // A job still held by others runs on, so its end may be long in coming and the wait is
    // completed here instead.
    if (job->held()) clipWait_.complete();
  }
  if (handle_ != nullptr) {
    _AudioApi::instance().release(handle_);
    // With no handle, later play(), seek(), setRate() and setMuted() calls throw, and relativeMs()
    // returns 0.
    handle_ = nullptr;
  }
  frame_->dispose();
  decoded_.clear();
  mjpeg_ = QByteArray();
}

QWidget *GaplessPracticeLoop::view(bool mirrored) { return new LoopFrameView(frame_, mirrored); }

// Exceptions stop here, since they must not pass into Qt's event loop. Listeners hear of every
// fifth tick, about every 60 ms at the 12 ms interval.
void GaplessPracticeLoop::tick() {
  try {
    refresh();
    ++ticks_;
    if (ticks_ % 5 == 0) {
      notify();
    }
  } catch (const std::exception &e) {
    qDebug() << "practice loop refresh failed:" << e.what();
  }
}

void GaplessPracticeLoop::notify() {
  if (!onChanged_) {
    return;
  }
  try {
    onChanged_();
  } catch (const std::exception &e) {
    qDebug() << "practice loop listener failed:" << e.what();
  }
}

void GaplessPracticeLoop::refresh() {
  if (disposed_ || !prepared_ || !frameIndex_ || handle_ == nullptr) {
    return;
  }
  const int current = frameIndex_->frameAt(relativeMs());
  show(current);
  const std::vector<int> keep = keptFrames();
  dropFramesOutside(keep);
  // The current frame goes first, because the limit on decodes may stop the loop before the rest.
  // With loop start 0, current 10 and 9 on show, the order is 10, 0, 10, 9, 11, 12, 13; repeats
  // are skipped because a started decode is in decoding_ at once.
  std::vector<int> wanted{current};
  wanted.insert(wanted.end(), keep.begin(), keep.end());
  for (const int k : wanted) {
    if (static_cast<int>(decoding_.size()) >= kMaxDecodes) {
      break;
    }
    // shownFrame_ is -1 until a first frame is shown, so negative numbers do occur here.
    if (k >= 0 && !decoded_.contains(k) && !decoding_.contains(k)) {
      decodeQuietly(k);  // runs on by itself; the frame shows up when it is ready
    }
  }
}

std::vector<int> GaplessPracticeLoop::keptFrames() const {
  const int current = frameIndex_->frameAt(relativeMs());
  const int loopStart = frameIndex_->frameAt(loopOffsetMs());
  std::vector<int> keep{loopStart, current, shownFrame_};
  for (int k = 1; k <= 3; ++k) {
    // With 100 frames and current 98, the three that follow are 99 and twice the loop start.
    keep.push_back(current + k < frameIndex_->frameCount() ? current + k : loopStart);
  }
  return keep;
}

void GaplessPracticeLoop::dropFramesOutside(const std::vector<int> &keep) {
  for (auto it = decoded_.begin(); it != decoded_.end();) {
    if (std::find(keep.begin(), keep.end(), it.key()) == keep.end()) {
      it = decoded_.erase(it);
    } else {
      ++it;
    }
  }
}

// A frame not decoded yet leaves the previous picture on show; a later refresh() or the end of its
// decode() brings it up.
void GaplessPracticeLoop::show(int k) {
  if (k == shownFrame_) {
    return;
  }
  const auto it = decoded_.constFind(k);
  if (it == decoded_.constEnd()) {
    return;
  }
  shownFrame_ = k;
  frame_->setImage(it.value());
}

QCoro::Task<void> GaplessPracticeLoop::decode(int k) {
  if (disposed_ || decoded_.contains(k) || decoding_.contains(k) || !frameIndex_ || k < 0 ||
      k >= frameIndex_->frameCount()) {
    co_return;
  }
  decoding_.insert(k);
  QPointer<GaplessPracticeLoop> self(this);
  const QByteArray bytes = mjpeg_;  // shared, not copied; keeps the data alive for the worker
  const int64_t offset = frameIndex_->offsets()[static_cast<size_t>(k)];
  // The offsets need one entry beyond the last frame: with 0, 5000, 9000, frame 1 takes 4000 bytes
  // from 5000.
  const int64_t length = frameIndex_->offsets()[static_cast<size_t>(k) + 1] - offset;
  auto decoding = QtConcurrent::run([bytes, offset, length] {
    QImage image;
    image.loadFromData(QByteArrayView(bytes.constData() + offset, length), "JPEG");
    return image;
  });
  QImage image = co_await decoding;
  if (!self) {
    co_return;
  }
  // Removed before the checks below, so a frame that failed can be tried again and its decode slot
  // is free.
  decoding_.erase(k);
  if (image.isNull()) {
    throw std::runtime_error("frame " + std::to_string(k) + " is not a readable JPEG image");
  }
  if (disposed_) {
    co_return;
  }
  // The position may have moved on while the frame was decoding: a frame that is no longer
  // kept is dropped, and what is kept is measured against the position now, so the cache
  // never grows past the frames kept around the current one.
  const std::vector<int> keep = keptFrames();
  if (std::find(keep.begin(), keep.end(), k) == keep.end()) {
    co_return;
  }
  decoded_.insert(k, image);
  dropFramesOutside(keep);
  if (k == frameIndex_->frameAt(relativeMs())) {
    show(k);
  }
}

// Nobody awaits this task, so a failure is logged here and the picture on show stays.
QCoro::Task<void> GaplessPracticeLoop::decodeQuietly(int k) {
  try {
    co_await decode(k);
  } catch (const std::exception &e) {
    qDebug() << "practice loop frame" << k << "not decoded:" << e.what();
  }
}

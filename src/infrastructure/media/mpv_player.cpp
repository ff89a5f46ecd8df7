#include "infrastructure/media/mpv_player.h"

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <thread>

#include <QDebug>

#include <QDir>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <QtConcurrent>
#include <QCoroFuture>

#include <mpv/client.h>
#include <mpv/render.h>

#include "core/playback_speed.h"
#include "core/ports/video_frame_sink.h"
#include "core/video_source_rejected.h"
#include "infrastructure/media/process_memory.h"
#include "infrastructure/media/video_container_formats.h"

using namespace std::chrono_literals;

namespace {

QString &audioOutputSetting() {
  static QString output;
  return output;
}

enum Observed : std::uint64_t { kTimePos = 1, kDuration, kPause, kEofReached, kWidth, kHeight, kSpeed };

constexpr int kOpenTimeoutMs = 20000;
constexpr int kSeekTimeoutMs = 5000;
constexpr int kTickMs = 30;
// Without a view that says how large it is drawn, frames are rendered at the video's
// own size, shrunk to fit this box.
constexpr int kMaxRenderSide = 1920;
// More decoding threads than this buy no speed at practice sizes and cost a frame pool each.
constexpr const char *kDecodeThreads = "4";

QString errorText(int code) { return QString::fromUtf8(mpv_error_string(code)); }

// Only an absolute path that resolves to an existing regular file (no device,
// folder, pipe or socket) is handed to mpv; it gets the resolved path.
QString checkedLocalFile(const QString &path) {
  const QString refused = QStringLiteral("只能打开本机的视频文件");
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) throw VideoSourceRejected(refused);
  const QString canonical = QFileInfo(path).canonicalFilePath();
  if (canonical.isEmpty()) throw VideoSourceRejected(refused);
  struct stat info {};
  if (::stat(QFile::encodeName(canonical).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw VideoSourceRejected(refused);
  }
  return canonical;
}

QString propertyString(mpv_handle *mpv, const QByteArray &name) {
  char *value = mpv_get_property_string(mpv, name.constData());
  if (!value) return {};
  QString text = QString::fromUtf8(value);
  mpv_free(value);
  return text;
}

double propertyDouble(mpv_handle *mpv, const char *name, double fallback) {
  double value = 0;
  return mpv_get_property(mpv, name, MPV_FORMAT_DOUBLE, &value) >= 0 ? value : fallback;
}

bool propertyFlag(mpv_handle *mpv, const char *name, bool fallback) {
  int value = 0;
  return mpv_get_property(mpv, name, MPV_FORMAT_FLAG, &value) >= 0 ? value != 0 : fallback;
}

std::int64_t propertyInt(mpv_handle *mpv, const char *name) {
  std::int64_t value = 0;
  return mpv_get_property(mpv, name, MPV_FORMAT_INT64, &value) >= 0 ? value : 0;
}

// The "track-list/N/" prefix of the video track mpv plays: the selected one, or before
// tracks are selected, the first picture that is not a cover. Empty when there is none.
QByteArray videoTrack(mpv_handle *mpv, bool selected) {
  const std::int64_t tracks = propertyInt(mpv, "track-list/count");
  for (std::int64_t i = 0; i < tracks; ++i) {
    const QByteArray prefix = "track-list/" + QByteArray::number(i) + "/";
    if (propertyString(mpv, prefix + "type") != QLatin1String("video")) continue;
    if (selected ? propertyString(mpv, prefix + "selected") == QLatin1String("yes")
                 : propertyString(mpv, prefix + "albumart") != QLatin1String("yes")) {
      return prefix;
    }
  }
  return {};
}

// The track's turn as the container asks it to be shown: 0, 90, 180 or 270 degrees
// clockwise (any other angle is not applied).
int quarterTurn(mpv_handle *mpv, const QByteArray &track) {
  if (track.isEmpty()) return 0;
  const std::int64_t degrees = ((propertyInt(mpv, (track + "demux-rotation").constData()) % 360) + 360) % 360;
  return degrees % 90 == 0 ? int(degrees) : 0;
}

// The filters that turn the decoded frames upright. mpv leaves a quarter turn to its video
// output, which says it can turn them, but the software renderer cannot: it crops the
// unturned frame by the turned one's rectangle (and asserts). So mpv is told to ignore the
// container's turn and gets the frames turned by libavfilter instead, which also makes
// dwidth x dheight the upright size.
const char *uprightFilters(int turn) {
  switch (turn) {
    case 90: return "lavfi-transpose=dir=clock";
    case 180: return "lavfi-hflip,lavfi-vflip";
    case 270: return "lavfi-transpose=dir=cclock";
    default: return "";
  }
}

// The size mpv will report as dwidth x dheight, read from the container before the first
// frame is decoded: the stored size stretched by the pixel aspect, then turned upright.
// Empty when no video track is selected.
QSize containerDisplaySize(mpv_handle *mpv) {
  const QByteArray prefix = videoTrack(mpv, true);
  if (prefix.isEmpty()) return {};
  double width = double(propertyInt(mpv, (prefix + "demux-w").constData()));
  double height = double(propertyInt(mpv, (prefix + "demux-h").constData()));
  const double par = propertyDouble(mpv, (prefix + "demux-par").constData(), 1.0);
  // As mpv does: the longer side of a pixel stretches the picture, in whole pixels.
  if (par > 1.0) width = std::floor(width * par + 1e-3);
  if (par > 0.0 && par < 1.0) height = std::floor(height / par + 1e-3);
  const QSize shown{int(width), int(height)};
  return quarterTurn(mpv, prefix) % 180 == 90 ? shown.transposed() : shown;
}

// A frame buffer whose rows and start are aligned to 64 bytes, as mpv's
// software renderer prefers.
QImage alignedImage(QSize size) {
  const qsizetype stride = ((qsizetype(size.width()) * 4 + 63) / 64) * 64;
  const std::size_t bytes = std::size_t(stride) * std::size_t(size.height());
  void *memory = std::aligned_alloc(64, ((bytes + 63) / 64) * 64);
  if (!memory) return {};
  return QImage(static_cast<uchar *>(memory), size.width(), size.height(), stride, QImage::Format_RGB32,
                [](void *p) { std::free(p); }, memory);
}

}  // namespace

// Renders the player's frames on a thread of its own: mpv's update callback wakes it,
// it renders into one of three reused images and hands the newest finished frame to
// the player on the UI thread, which only keeps and draws it. Frames finished while
// the UI thread is busy replace each other; the UI never waits for a render. The
// render context lives on this thread from the first render until stop().
//
// The thread never calls into the core: while paused, mpv holds its core until a new
// frame is rendered (up to 200 ms), so a property read from here would wait for itself
// on every first frame and every seek. The player tells it the video's size instead.
class MpvPlayer::FrameRenderer {
 public:
  FrameRenderer(MpvPlayer *player, mpv_render_context *context)
      : player_(player), context_(context), thread_([this] { run(); }) {
    mpv_render_context_set_update_callback(context_, &FrameRenderer::updateRequested, this);
  }
  ~FrameRenderer() { stop(); }

  // The device-pixel box the frames are drawn into; empty: none known. A new box
  // renders the frame on show again.
  void setBox(QSize box) {
    QMutexLocker lock(&mutex_);
    if (box == box_) return;
    box_ = box;
    redraw_ = true;
    wake_.wakeAll();
  }

  // The video's display size (mpv's dwidth x dheight); a new one renders the frame on show again.
  void setSource(QSize source) {
    QMutexLocker lock(&mutex_);
    if (source == source_) return;
    source_ = source;
    redraw_ = true;
    wake_.wakeAll();
  }

  // Ends the thread and frees the render context; the core stays.
  void stop() {
    if (!context_) return;
    mpv_render_context_set_update_callback(context_, nullptr, nullptr);
    {
      QMutexLocker lock(&mutex_);
      stopping_ = true;
      wake_.wakeAll();
    }
    thread_.join();
    mpv_render_context_free(context_);
    context_ = nullptr;
  }

  // The newest finished frame, once.
  std::optional<QImage> take() {
    QMutexLocker lock(&mutex_);
    std::optional<QImage> frame = std::move(finished_);
    finished_.reset();
    return frame;
  }

 private:
  static void updateRequested(void *context) {
    auto *self = static_cast<FrameRenderer *>(context);
    QMutexLocker lock(&self->mutex_);
    self->updatePending_ = true;
    self->wake_.wakeAll();
  }

  void run() {
    for (;;) {
      bool update = false;
      bool redraw = false;
      {
        QMutexLocker lock(&mutex_);
        while (!updatePending_ && !redraw_ && !stopping_) wake_.wait(&mutex_);
        if (stopping_) return;
        update = std::exchange(updatePending_, false);
        redraw = std::exchange(redraw_, false);
      }
      // A frame that comes before its size is known waits for it.
      if (update && (mpv_render_context_update(context_) & MPV_RENDER_UPDATE_FRAME)) frameWaiting_ = true;
      if (!frameWaiting_ && !(redraw && renderedOnce_)) continue;
      std::optional<QImage> frame = render();
      if (!frame) continue;
      frameWaiting_ = false;
      bool post = false;
      {
        QMutexLocker lock(&mutex_);
        post = !finished_.has_value();
        finished_ = std::move(*frame);
      }
      if (post) QMetaObject::invokeMethod(player_, [player = player_] { player->takeFrame(); }, Qt::QueuedConnection);
    }
  }

  QSize renderSize() const {
    QSize size;
    QSize box;
    {
      QMutexLocker lock(&mutex_);
      size = source_;
      box = box_;
    }
    if (size.isEmpty()) return {};
    // Converting more pixels than are drawn is the most expensive step of a frame.
    if (box.isEmpty()) box = QSize(kMaxRenderSide, kMaxRenderSide);
    if (size.width() > box.width() || size.height() > box.height()) {
      size = size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    }
    return size;
  }

  std::optional<QImage> render() {
    const QSize size = renderSize();
    if (size.isEmpty()) return std::nullopt;
    // An image nobody else holds any more (the UI drops its copy when it draws a newer one).
    QImage *target = nullptr;
    for (QImage &buffer : buffers_) {
      if (buffer.size() == size && buffer.isDetached()) {
        target = &buffer;
        break;
      }
    }
    if (!target) {
      for (QImage &buffer : buffers_) {
        if (buffer.isNull() || buffer.isDetached() || buffer.size() != size) {
          target = &buffer;
          break;
        }
      }
      if (!target) target = &buffers_[next_++ % std::size(buffers_)];
      *target = alignedImage(size);
      if (target->isNull()) return std::nullopt;
    }
    int renderSize[2] = {size.width(), size.height()};
    // B, G, R, A in memory: Qt's own 32-bit layout, drawn without a conversion. mpv writes
    // 255 into the alpha byte of an opaque video, as Format_RGB32 promises (its "bgr0"
    // leaves 0 there, which a paint with an opacity would take as transparent).
    char format[5];
    std::memcpy(format, QSysInfo::ByteOrder == QSysInfo::LittleEndian ? "bgra" : "argb", 5);
    std::size_t stride = std::size_t(target->bytesPerLine());
    // bits() would copy a shared image; the chosen buffer is not shared.
    void *pixels = const_cast<uchar *>(target->constBits());
    mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, renderSize},
                                 {MPV_RENDER_PARAM_SW_FORMAT, format},
                                 {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                                 {MPV_RENDER_PARAM_SW_POINTER, pixels},
                                 {MPV_RENDER_PARAM_INVALID, nullptr}};
    if (mpv_render_context_render(context_, params) < 0) return std::nullopt;
    renderedOnce_ = true;
    return *target;
  }

  MpvPlayer *player_;
  mpv_render_context *context_;
  mutable QMutex mutex_;
  QWaitCondition wake_;
  bool updatePending_ = true;
  bool redraw_ = false;
  bool renderedOnce_ = false;  // render thread only
  bool frameWaiting_ = false;  // render thread only
  QSize box_;
  QSize source_;
  bool stopping_ = false;
  std::optional<QImage> finished_;
  QImage buffers_[3];
  unsigned next_ = 0;
  // Last: it starts once the members above exist.
  std::thread thread_;
};

void MpvPlayer::setAudioOutput(const QString &output) { audioOutputSetting() = output; }

MpvPlayer::MpvPlayer(QString path, VideoViewKind kind, QObject *parent)
    : PlatformVideoPlayer(parent), path_(std::move(path)), kind_(kind) {
  ticker_.setInterval(kTickMs);
  connect(&ticker_, &QTimer::timeout, this, &MpvPlayer::onTick);
}

MpvPlayer::~MpvPlayer() {
  disposed_ = true;
  failAll(QStringLiteral("播放器已关闭"));
  destroyCore();
}

void MpvPlayer::createCore() {
  // mpv refuses to start under a locale whose decimal point is not ".".
  std::setlocale(LC_NUMERIC, "C");
  mpv_ = mpv_create();
  if (!mpv_) throw VideoSourceRejected(QStringLiteral("播放器无法启动"));

  const QByteArray audioOutput = audioOutputSetting().toUtf8();
  const std::pair<const char *, const char *> options[] = {
      // Nothing from outside the app: no config files, scripts, stream helpers,
      // key bindings, IPC or resume files.
      {"config", "no"},
      {"load-scripts", "no"},
      {"ytdl", "no"},
      {"osc", "no"},
      {"load-stats-overlay", "no"},
      {"load-osd-console", "no"},
      {"load-auto-profiles", "no"},
      {"input-default-bindings", "no"},
      {"input-vo-keyboard", "no"},
      {"input-terminal", "no"},
      {"terminal", "no"},
      {"input-ipc-server", ""},
      {"resume-playback", "no"},
      {"save-position-on-quit", "no"},
      // One local file and nothing it points to: libavformat's demuxers only
      // (no playlist, EDL or cue expansion), no references to other files or
      // URLs, no external subtitles, audio or cover files; libavformat's own
      // limits follow below.
      {"demuxer", "lavf"},
      {"access-references", "no"},
      {"load-unsafe-playlists", "no"},
      {"ordered-chapters", "no"},
      {"sub-auto", "no"},
      {"audio-file-auto", "no"},
      {"cover-art-auto", "no"},
      {"autoload-files", "no"},
      {"audio-display", "no"},
      // Playback as the adapter expects it.
      {"vo", "libmpv"},
      {"hwdec", "no"},
      {"vd-lavc-threads", kDecodeThreads},
      // A frame is converted on the render thread alone: splitting a practice-sized
      // frame over a worker per core costs more CPU in handing over than it saves in
      // time, and each player already renders on a thread of its own.
      {"zimg-threads", "1"},
      // Frames are shrunk to the size they are drawn at; there a bilinear filter (widened
      // to the shrink, so it does not alias) looks like lanczos and converts a quarter faster.
      {"zimg-scaler", "bilinear"},
      {"idle", "yes"},
      {"pause", "yes"},
      {"keep-open", "yes"},
      {"keep-open-pause", "yes"},
      {"loop-file", "no"},
      {"hr-seek", "yes"},
      // A frame is rendered as soon as it is due and shown when it arrives: mpv must
      // not hand it over early and then hold the render thread until its display
      // time (up to 50 ms by default), which would delay every later frame.
      {"video-timing-offset", "0"},
      {"osd-level", "0"},
      // A turn the container asks for is applied by the filters set at on_preloaded.
      {"video-rotate", "no"},
      {"ao", audioOutput.isEmpty() ? nullptr : audioOutput.constData()},
  };
  for (const auto &[name, value] : options) {
    if (!value) continue;
    const int rc = mpv_set_option_string(mpv_, name, value);
    if (rc < 0) {
      qDebug() << "mpv option" << name << "refused:" << errorText(rc);
      throw VideoSourceRejected(QStringLiteral("播放器无法启动（%1）").arg(errorText(rc)));
    }
  }
  // libavformat reads local files only, and only in a real video container: an HLS
  // playlist or a concat script (also one named ".mp4") would open other files.
  // A node map, since the format list holds the commas that separate the option's pairs.
  {
    char protocolKey[] = "protocol_whitelist";
    char formatKey[] = "format_whitelist";
    char *keys[] = {protocolKey, formatKey};
    mpv_node values[2];
    values[0].format = MPV_FORMAT_STRING;
    values[0].u.string = const_cast<char *>(kVideoInputProtocols);
    values[1].format = MPV_FORMAT_STRING;
    values[1].u.string = const_cast<char *>(kVideoContainerFormats);
    mpv_node_list list{2, values, keys};
    mpv_node map;
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    if (int rc = mpv_set_option(mpv_, "demuxer-lavf-o", MPV_FORMAT_NODE, &map); rc < 0) {
      throw VideoSourceRejected(QStringLiteral("播放器无法启动（%1）").arg(errorText(rc)));
    }
  }
  mpv_request_log_messages(mpv_, "error");
  if (int rc = mpv_initialize(mpv_); rc < 0) {
    throw VideoSourceRejected(QStringLiteral("播放器无法启动（%1）").arg(errorText(rc)));
  }

  mpv_observe_property(mpv_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv_, kPause, "pause", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv_, kWidth, "dwidth", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, kHeight, "dheight", MPV_FORMAT_INT64);
  mpv_observe_property(mpv_, kSpeed, "speed", MPV_FORMAT_DOUBLE);
  // Every file mpv is about to load passes through us first (see the hook in
  // handleEvent), so nothing but the checked file is ever opened.
  mpv_hook_add(mpv_, 0, "on_load", 0);
  // The file is open and its tracks known, but no decoder or filter runs yet.
  mpv_hook_add(mpv_, 0, "on_preloaded", 0);
  mpv_set_wakeup_callback(mpv_, &MpvPlayer::wakeup, this);

  char apiType[] = MPV_RENDER_API_TYPE_SW;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_API_TYPE, apiType}, {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (int rc = mpv_render_context_create(&render_, mpv_, params); rc < 0) {
    render_ = nullptr;
    throw VideoSourceRejected(QStringLiteral("播放器无法启动（%1）").arg(errorText(rc)));
  }
  renderer_ = std::make_unique<FrameRenderer>(this, std::exchange(render_, nullptr));
  applyRenderBox();
}

// The render context goes before its core, with the ticker that drives it.
void MpvPlayer::releaseRenderContext() {
  ticker_.stop();
  if (renderer_) {
    renderer_->stop();
    renderer_.reset();
  }
  if (render_) {
    mpv_render_context_free(render_);
    render_ = nullptr;
  }
}

void MpvPlayer::destroyCore() {
  releaseRenderContext();
  if (mpv_) {
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_terminate_destroy(mpv_);
    mpv_ = nullptr;
  }
}

void MpvPlayer::wakeup(void *context) {
  auto *self = static_cast<MpvPlayer *>(context);
  if (!self->drainQueued_.exchange(true)) {
    QMetaObject::invokeMethod(self, "drainEvents", Qt::QueuedConnection);
  }
}


QCoro::Task<void> MpvPlayer::initialize() {
  if (started_ || disposed_) throw StateError(QStringLiteral("播放器已使用过"));
  started_ = true;
  QPointer<MpvPlayer> self(this);
  std::exception_ptr failure;
  try {
    const QString file = checkedLocalFile(path_);
    path_ = file;
    createCore();
    const QByteArray name = file.toUtf8();
    const char *args[] = {"loadfile", name.constData(), "replace", nullptr};
    if (int rc = mpv_command(mpv_, args); rc < 0) {
      throw VideoSourceRejected(QStringLiteral("播放器无法打开此文件（%1）").arg(errorText(rc)));
    }
    QTimer::singleShot(kOpenTimeoutMs, this, [loaded = loaded_, first = firstFrame_]() mutable {
      const auto timeout = std::make_exception_ptr(VideoSourceRejected(QStringLiteral("播放器未能打开视频")));
      loaded.fail(timeout);
      first.fail(timeout);
    });
    co_await loaded_;
    if (!self) co_return;
    if (videoTrack(mpv_, false).isEmpty()) throw VideoSourceRejected(QStringLiteral("文件中没有视频画面"));
    co_await firstFrame_;
    if (!self) co_return;
    duration_ = propertyDouble(mpv_, "duration", duration_);
    timePos_ = propertyDouble(mpv_, "time-pos", timePos_);
    size_ = QSize(int(propertyInt(mpv_, "dwidth")), int(propertyInt(mpv_, "dheight")));
    if (renderer_ && !size_.isEmpty()) renderer_->setSource(size_);
    initialized_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const StateError &e) {
      error_ = e.text();
    } catch (const std::exception &e) {
      error_ = QString::fromUtf8(e.what());
    }
    emit changed();
    std::rethrow_exception(failure);
  }
  emit changed();
}

void MpvPlayer::ensureOpen() const {
  if (disposed_ || !mpv_) throw StateError(QStringLiteral("播放器未打开"));
}

std::uint64_t MpvPlayer::addRequest(bool untilRestart) {
  const std::uint64_t id = nextRequest_++;
  requests_[id].untilRestart = untilRestart;
  return id;
}

Completion<void> MpvPlayer::command(const QStringList &args, bool untilRestart) {
  ensureOpen();
  std::vector<QByteArray> storage;
  storage.reserve(args.size());
  std::vector<const char *> argv;
  for (const QString &a : args) {
    storage.push_back(a.toUtf8());
    argv.push_back(storage.back().constData());
  }
  argv.push_back(nullptr);
  const std::uint64_t id = addRequest(untilRestart);
  Completion<void> done = requests_[id].done;
  if (int rc = mpv_command_async(mpv_, id, argv.data()); rc < 0) {
    requests_.erase(id);
    done.fail(std::make_exception_ptr(StateError(errorText(rc))));
  }
  return done;
}

Completion<void> MpvPlayer::setProperty(const char *name, double value) {
  ensureOpen();
  const std::uint64_t id = addRequest(false);
  Completion<void> done = requests_[id].done;
  if (int rc = mpv_set_property_async(mpv_, id, name, MPV_FORMAT_DOUBLE, &value); rc < 0) {
    requests_.erase(id);
    done.fail(std::make_exception_ptr(StateError(errorText(rc))));
  }
  return done;
}

Completion<void> MpvPlayer::setProperty(const char *name, bool value) {
  ensureOpen();
  int flag = value ? 1 : 0;
  const std::uint64_t id = addRequest(false);
  Completion<void> done = requests_[id].done;
  if (int rc = mpv_set_property_async(mpv_, id, name, MPV_FORMAT_FLAG, &flag); rc < 0) {
    requests_.erase(id);
    done.fail(std::make_exception_ptr(StateError(errorText(rc))));
  }
  return done;
}

Completion<void> MpvPlayer::setProperty(const char *name, const char *value) {
  ensureOpen();
  const std::uint64_t id = addRequest(false);
  Completion<void> done = requests_[id].done;
  char *text = const_cast<char *>(value);
  if (int rc = mpv_set_property_async(mpv_, id, name, MPV_FORMAT_STRING, &text); rc < 0) {
    requests_.erase(id);
    done.fail(std::make_exception_ptr(StateError(errorText(rc))));
  }
  return done;
}

void MpvPlayer::failAll(const QString &reason) {
  const auto error = std::make_exception_ptr(StateError(reason));
  for (auto &[id, request] : requests_) request.done.fail(error);
  requests_.clear();
  for (auto &waiter : restartWaiters_) waiter.fail(error);
  restartWaiters_.clear();
  loaded_.fail(error);
  firstFrame_.fail(error);
}

QCoro::Task<void> MpvPlayer::setLooping(bool looping) {
  if (!initialized_) co_return;
  auto done = setProperty("loop-file", looping ? "inf" : "no");
  co_await done;
}

QCoro::Task<void> MpvPlayer::setVolume(double volume) {
  if (!initialized_) co_return;
  auto done = setProperty("volume", std::clamp(volume, 0.0, 1.0) * 100.0);
  co_await done;
}

QCoro::Task<void> MpvPlayer::setPlaybackSpeed(double speed) {
  checkPlaybackSpeed(speed);
  if (!initialized_) co_return;
  auto done = setProperty("speed", speed);
  co_await done;
  speed_ = speed;
}

Completion<void> MpvPlayer::seekCommand(const QStringList &args) {
  auto done = command(args, true);
  // A seek that never reports back must not hold its caller forever.
  QTimer::singleShot(kSeekTimeoutMs, this, [done]() mutable { done.complete(); });
  return done;
}

// Shows the last frame whose time, in whole ms (rounded), is at or before the target.
// mpv's exact seek shows the first frame from 5 ms before its seek point on, so the
// seek point is the wanted frame's start on the container's frame grid plus 4 ms:
// that frame is the first one mpv keeps, the one before it is dropped. A landing after
// the target (a frame rate that differs from the container's, or none known) steps
// back one frame.
QCoro::Task<void> MpvPlayer::seekTo(std::chrono::milliseconds position) {
  if (!initialized_) co_return;
  QPointer<MpvPlayer> self(this);
  const std::int64_t target = std::max<std::int64_t>(0, position.count());
  const std::uint64_t generation = ++seekGeneration_;
  const bool paused = !isPlaying();
  ranToEnd_ = false;
  seekTarget_.reset();
  const double fps = propertyDouble(mpv_, "container-fps", 0.0);
  const bool gridKnown = fps > 0 && fps <= 1000;
  const double end = double(duration().count()) / 1000.0;
  double seconds = double(target) / 1000.0;
  if (gridKnown) {
    const auto frameMs = [fps](std::int64_t n) { return std::llround(double(n) * 1000.0 / fps); };
    std::int64_t n = std::int64_t(std::floor((double(target) + 0.5) / 1000.0 * fps));
    while (n > 0 && frameMs(n) > target) --n;
    while (frameMs(n + 1) <= target) ++n;
    // Past the last frame's start there is no later frame to land on.
    if (end > 0) n = std::min<std::int64_t>(n, std::max<std::int64_t>(0, std::llround(end * fps) - 1));
    seconds = double(n) / fps + 0.004;
  }
  const QStringList seek{QStringLiteral("seek"), QString::number(seconds, 'f', 6), QStringLiteral("absolute+exact")};
  auto landed = seekCommand(seek);
  co_await landed;
  // A newer seek decides what is shown.
  if (!self || !mpv_ || generation != seekGeneration_) co_return;
  timePos_ = propertyDouble(mpv_, "time-pos", timePos_);
  // Step back while the frame on show lies after the target. After a landing at the
  // end, time-pos reads the end of the sound, and the first step finds the last frame.
  // A target at or past the last frame's start wants the last frame, which is where such
  // a seek lands; time-pos may then read the end of the sound, which is no reason to step.
  const bool wantsLastFrame = gridKnown && end > 0 && target >= std::llround((end - 1.0 / fps) * 1000.0) &&
                              timePos_ >= end - 1.0 / fps - 0.001;
  for (int step = 0; paused && !wantsLastFrame && step < 3 && std::llround(timePos_ * 1000.0) > target; ++step) {
    const double before = timePos_;
    const QStringList back{QStringLiteral("frame-back-step")};
    auto stepped = seekCommand(back);
    bool refused = false;
    try {
      co_await stepped;
    } catch (const StateError &e) {
      // The landing stands; only its correction failed.
      qDebug() << "mpv: frame-back-step failed:" << e.what();
      refused = true;
    }
    if (!self || !mpv_ || generation != seekGeneration_) co_return;
    if (refused) break;
    timePos_ = propertyDouble(mpv_, "time-pos", timePos_);
    if (timePos_ >= before) break;  // the first frame: nothing before it
  }
  if (paused) {
    const std::int64_t end = duration().count();
    seekTarget_ = end > 0 ? std::min(target, end) : target;
  }
  emit changed();
}

QCoro::Task<void> MpvPlayer::play() {
  if (!initialized_) co_return;
  QPointer<MpvPlayer> self(this);
  if (ranToEnd_) {
    co_await seekTo(0ms);
    if (!self) co_return;
  }
  playRequested_ = true;
  auto done = setProperty("pause", false);
  co_await done;
  if (!self || !mpv_) co_return;
  paused_ = propertyFlag(mpv_, "pause", false);
  eof_ = propertyFlag(mpv_, "eof-reached", eof_);
  // From a seek into the last frame nothing is left to play: that is the end.
  noteEnd();
  updateTicking();
  emit changed();
}

QCoro::Task<void> MpvPlayer::pause() {
  if (!initialized_) co_return;
  QPointer<MpvPlayer> self(this);
  playRequested_ = false;
  auto done = setProperty("pause", true);
  co_await done;
  if (!self || !mpv_) co_return;
  paused_ = propertyFlag(mpv_, "pause", true);
  timePos_ = propertyDouble(mpv_, "time-pos", timePos_);
  updateTicking();
  emit changed();
}

std::chrono::milliseconds MpvPlayer::position() const {
  if (ranToEnd_ && duration_ > 0) return duration();
  const double seconds = duration_ > 0 ? std::min(timePos_, duration_) : timePos_;
  const std::int64_t ms = std::llround(std::max(0.0, seconds) * 1000.0);
  if (!seekTarget_) return std::chrono::milliseconds(ms);
  // The frame on show after a seek lies at or before the target; playing on from it
  // keeps the position from stepping back.
  return std::chrono::milliseconds(isPlaying() ? std::max(ms, *seekTarget_) : *seekTarget_);
}

void MpvPlayer::noteEnd() {
  if (eof_ && playRequested_) {
    ranToEnd_ = true;
    playRequested_ = false;  // this play is over
    seekTarget_.reset();
    // mpv may stay unpaused at the end (it does while its audio output plays on); a
    // later seek then stays where it lands instead of running to the end again.
    if (!paused_ && mpv_ && !disposed_) setProperty("pause", true);
  }
}

QCoro::Task<std::optional<std::chrono::milliseconds>> MpvPlayer::queryPosition() {
  if (!mpv_ || !initialized_) co_return std::nullopt;
  double seconds = 0;
  if (mpv_get_property(mpv_, "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0) co_return std::nullopt;
  timePos_ = seconds;
  eof_ = propertyFlag(mpv_, "eof-reached", eof_);
  noteEnd();
  co_return position();
}

std::chrono::milliseconds MpvPlayer::duration() const {
  return std::chrono::milliseconds(std::llround(std::max(0.0, duration_) * 1000.0));
}

bool MpvPlayer::isPlaying() const { return initialized_ && !paused_ && !eof_; }

QWidget *MpvPlayer::createView(bool mirrored, QWidget *parent) {
  QWidget *view = makeVideoFrameView(parent);
  VideoFrameSink *sink = videoFrameSinkOf(view);
  if (!sink) {
    delete view;
    return nullptr;
  }
  sink->setMirrored(mirrored);
  sink->setFrame(frame_);
  connect(this, &MpvPlayer::frameRendered, view, [this, sink] { sink->setFrame(frame_); });
  QPointer<MpvPlayer> self(this);
  QPointer<QWidget> shown(view);
  sink->setBoxListener([self, shown](QSize box) {
    if (!self || !shown) return;
    self->viewBoxes_[shown.data()] = box;
    self->applyRenderBox();
  });
  connect(view, &QObject::destroyed, this, [this, view] {
    viewBoxes_.erase(view);
    applyRenderBox();
  });
  return view;
}

QCoro::Task<void> MpvPlayer::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  initialized_ = false;
  failAll(QStringLiteral("播放器已关闭"));
  releaseRenderContext();
  if (mpv_) {
    mpv_set_wakeup_callback(mpv_, nullptr, nullptr);
    mpv_handle *core = std::exchange(mpv_, nullptr);
    // Shutting the core down waits for its threads; keep that off the UI thread.
    co_await QtConcurrent::run([core] {
      mpv_terminate_destroy(core);
      trimFreedMemory();
    });
  }
}

void MpvPlayer::drainEvents() {
  drainQueued_ = false;
  QPointer<MpvPlayer> self(this);
  try {
    while (self && mpv_) {
      mpv_event *event = mpv_wait_event(mpv_, 0);
      if (!event || event->event_id == MPV_EVENT_NONE) break;
      handleEvent(*event);
    }
  } catch (const std::exception &e) {
    qDebug() << "mpv event handling failed:" << e.what();
  }
  // dwidth and dheight come as two events: the renderer gets them together.
  if (self && renderer_ && !size_.isEmpty()) renderer_->setSource(size_);
}

void MpvPlayer::handleEvent(const mpv_event &event) {
  switch (event.event_id) {
    case MPV_EVENT_HOOK: {
      const auto *hook = static_cast<const mpv_event_hook *>(event.data);
      if (std::strcmp(hook->name, "on_preloaded") == 0) {
        // Nothing to set for a picture stored upright: the filter chain stays as it is.
        if (const int turn = quarterTurn(mpv_, videoTrack(mpv_, false)); turn != 0) {
          if (int rc = mpv_set_property_string(mpv_, "vf", uprightFilters(turn)); rc < 0) {
            qDebug() << "mpv: could not turn the picture upright:" << errorText(rc);
          }
        }
        mpv_hook_continue(mpv_, hook->id);
        break;
      }
      const QString target = propertyString(mpv_, "stream-open-filename");
      if (target != path_) {
        qDebug() << "mpv: refused to load" << target;
        const char *stop[] = {"stop", nullptr};
        mpv_command_async(mpv_, 0, stop);
      }
      mpv_hook_continue(mpv_, hook->id);
      break;
    }
    case MPV_EVENT_FILE_LOADED:
      fileLoaded_ = true;
      // Before the decoder starts: the first frame's render must not wait for dwidth,
      // which mpv reports only once that frame is shown.
      if (renderer_ && size_.isEmpty()) renderer_->setSource(containerDisplaySize(mpv_));
      loaded_.complete();
      break;
    case MPV_EVENT_END_FILE: {
      const auto *end = static_cast<const mpv_event_end_file *>(event.data);
      const QString reason = end->reason == MPV_END_FILE_REASON_ERROR
                                 ? QStringLiteral("播放器无法打开此文件（%1）").arg(errorText(end->error))
                                 : QStringLiteral("播放器未能打开视频");
      if (!initialized_) {
        const auto error = std::make_exception_ptr(VideoSourceRejected(reason));
        loaded_.fail(error);
        firstFrame_.fail(error);
      } else {
        error_ = end->reason == MPV_END_FILE_REASON_ERROR
                     ? QStringLiteral("播放出错（%1）").arg(errorText(end->error))
                     : QStringLiteral("播放已停止");
        paused_ = true;
        failAll(*error_);
        updateTicking();
        emit changed();
      }
      break;
    }
    case MPV_EVENT_PLAYBACK_RESTART: {
      timePos_ = propertyDouble(mpv_, "time-pos", timePos_);
      eof_ = propertyFlag(mpv_, "eof-reached", eof_);
      noteEnd();
      if (fileLoaded_) firstFrame_.complete();
      for (auto &waiter : restartWaiters_) waiter.complete();
      restartWaiters_.clear();
      if (initialized_) emit changed();
      break;
    }
    case MPV_EVENT_COMMAND_REPLY:
    case MPV_EVENT_SET_PROPERTY_REPLY: {
      auto it = requests_.find(event.reply_userdata);
      if (it == requests_.end()) break;
      Request request = it->second;
      requests_.erase(it);
      if (event.error < 0) {
        request.done.fail(std::make_exception_ptr(StateError(errorText(event.error))));
      } else if (request.untilRestart) {
        restartWaiters_.push_back(request.done);
      } else {
        request.done.complete();
      }
      break;
    }
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto *property = static_cast<const mpv_event_property *>(event.data);
      const bool has = property->format != MPV_FORMAT_NONE && property->data;
      switch (event.reply_userdata) {
        case kTimePos:
          if (has) timePos_ = *static_cast<double *>(property->data);
          if (seekTarget_ && isPlaying() && std::llround(timePos_ * 1000.0) >= *seekTarget_) seekTarget_.reset();
          if (initialized_ && !isPlaying()) emit changed();
          return;
        case kDuration:
          duration_ = has ? *static_cast<double *>(property->data) : 0.0;
          break;
        case kPause:
          if (has) paused_ = *static_cast<int *>(property->data) != 0;
          noteEnd();
          break;
        case kEofReached:
          eof_ = has && *static_cast<int *>(property->data) != 0;
          noteEnd();
          break;
        case kWidth:
          size_.setWidth(has ? int(*static_cast<std::int64_t *>(property->data)) : 0);
          break;
        case kHeight:
          size_.setHeight(has ? int(*static_cast<std::int64_t *>(property->data)) : 0);
          break;
        case kSpeed:
          if (has) speed_ = *static_cast<double *>(property->data);
          break;
        default:
          return;
      }
      updateTicking();
      if (initialized_) emit changed();
      break;
    }
    case MPV_EVENT_LOG_MESSAGE: {
      const auto *message = static_cast<const mpv_event_log_message *>(event.data);
      qDebug().noquote() << "mpv:" << message->prefix << QString::fromUtf8(message->text).trimmed();
      break;
    }
    default:
      break;
  }
}

void MpvPlayer::updateTicking() {
  if (isPlaying()) {
    if (!ticker_.isActive()) ticker_.start();
  } else {
    ticker_.stop();
  }
}

void MpvPlayer::onTick() { emit changed(); }

// Frames are rendered to fit the largest box any shown view draws them into.
void MpvPlayer::applyRenderBox() {
  QSize box;
  for (const auto &[view, viewBox] : viewBoxes_) {
    if (!viewBox.isEmpty()) box = box.expandedTo(viewBox);
  }
  if (renderer_) renderer_->setBox(box);
}

void MpvPlayer::takeFrame() {
  if (!renderer_) return;
  std::optional<QImage> frame = renderer_->take();
  if (!frame) return;
  frame_ = std::move(*frame);
  ++renderedFrames_;
  emit frameRendered();
}

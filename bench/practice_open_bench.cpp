// Opening a pack on the practice page in a real window under Xvfb (started here when
// DISPLAY is unset), on a generated 60 s 1080p30 H.264 video, beside bare libmpv in the
// same run:
// 1. Click-equivalent open -> first video frame drawn, fresh and resumed at 30 s, with the
//    seeks the open made, against bare libmpv (vo=null, paused) reaching its first frame.
// 2. Resident memory before the first open, after 1 and after 30 open-and-leave rounds,
//    with the heap in use after the last leave.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include <malloc.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QCoroTask>

#include <mpv/client.h>

#include "core/app_paths.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/playback/video_player_backends.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/video_frame_widget.h"
#if __has_include("infrastructure/media/process_memory.h")
#include "infrastructure/media/process_memory.h"
// Set only where the header exists, so main can call returnLargeAllocationsToSystem there and the
// bench still builds in a tree without it.
#define KOLVANE_HAS_PROCESS_MEMORY 1
#endif

#include "bench_display.h"
#include "bench_library.h"
#include "bench_video.h"
#include "bench_wait.h"

using namespace std::chrono_literals;

namespace {

using bench_wait::finish;
using bench_wait::spinUntil;

// One count shared by all CountingPlayers. openOnce zeroes it before it creates the page and
// copies it into OpenTimes once the page has settled.
std::atomic<int> seeks{0};

// The platform player with its seeks counted.
class CountingPlayer : public PlatformVideoPlayer {
 public:
  explicit CountingPlayer(std::shared_ptr<PlatformVideoPlayer> inner) : inner_(std::move(inner)) {
    // Calls are forwarded inwards one by one below, but notifications start at the inner player.
    // Without this relay, whoever listens to the wrapper would never hear that the position or the
    // state changed.
    connect(inner_.get(), &PlatformVideoPlayer::changed, this, &PlatformVideoPlayer::changed);
  }
  QCoro::Task<void> initialize() override { return inner_->initialize(); }
  bool isInitialized() const override { return inner_->isInitialized(); }
  std::optional<QString> errorDescription() const override { return inner_->errorDescription(); }
  QCoro::Task<void> setLooping(bool looping) override { return inner_->setLooping(looping); }
  QCoro::Task<void> setVolume(double volume) override { return inner_->setVolume(volume); }
  QCoro::Task<void> setPlaybackSpeed(double speed) override { return inner_->setPlaybackSpeed(speed); }
  QCoro::Task<void> seekTo(std::chrono::milliseconds position) override {
    // Counted before the call goes on, so a seek that fails or is overtaken still counts.
    ++seeks;
    return inner_->seekTo(position);
  }
  QCoro::Task<void> play() override { return inner_->play(); }
  QCoro::Task<void> pause() override { return inner_->pause(); }
  std::chrono::milliseconds position() const override { return inner_->position(); }
  QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() override { return inner_->queryPosition(); }
  std::chrono::milliseconds duration() const override { return inner_->duration(); }
  QSize size() const override { return inner_->size(); }
  bool isPlaying() const override { return inner_->isPlaying(); }
  QWidget *createView(bool mirrored, QWidget *parent) override { return inner_->createView(mirrored, parent); }
  QCoro::Task<void> dispose() override { return inner_->dispose(); }

 private:
  std::shared_ptr<PlatformVideoPlayer> inner_;
};

std::unique_ptr<VideoPlayerAdapter> countingBackend() {
  VideoPlayerServices services = defaultVideoPlayerServices();
  // The original factory is copied out before createPlayer is replaced, and the lambda holds its
  // own copy because services is a local. The other services stay at their defaults.
  PlatformVideoPlayerFactory make = services.createPlayer;
  services.createPlayer = [make](const QString &path, VideoViewKind kind) {
    return std::make_shared<CountingPlayer>(make(path, kind));
  };
  return std::make_unique<VideoPlayerAdapter>(std::nullopt, services);
}

// The second field of statm is the resident set in pages, taken here as 4096 bytes each: 51200
// pages give 200 MB. An unreadable file gives 0.
double residentMb() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> parts = f.readAll().split(' ');
  return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / 1048576.0 : 0;
}

// Bytes that live allocations hold in glibc's arenas. Freed memory the allocator keeps for reuse
// is left out here but still shows in residentMb, so the two together tell live data from retained
// pages.
double heapInUseMb() { return double(mallinfo2().uordblks) / 1048576.0; }

// Takes a copy, so the caller's order survives the sort. With five rounds it picks index 2: 240,
// 210, 900, 220, 230 gives 230, and the one slow round does not matter. An even count gives the
// upper of the two middle values.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Bare libmpv: load paused (at `startSeconds`), time to its first decoded frame.
double bareFirstFrameMs(const QString &video, double startSeconds) {
  QElapsedTimer clock;
  clock.start();
  mpv_handle *m = mpv_create();
  // Set between create and initialize, as "config" has to be known before initialization. Nothing
  // is shown or played and decoding stays in software; paused, mpv still decodes the first frame.
  // "hr-seek" makes a start at 30 s land on that time and not on a keyframe near it.
  for (const auto &[k, v] : {std::pair{"vo", "null"}, {"ao", "null"}, {"pause", "yes"}, {"hr-seek", "yes"},
                             {"config", "no"}, {"terminal", "no"}, {"hwdec", "no"}}) {
    mpv_set_option_string(m, k, v);
  }
  // Given as an option before the load, the start position is part of the open itself and not a
  // second seek after it.
  if (startSeconds > 0) mpv_set_option_string(m, "start", QByteArray::number(startSeconds).constData());
  mpv_initialize(m);
  // Kept in a variable because cmd holds only a pointer into these bytes.
  const QByteArray path = video.toUtf8();
  const char *cmd[] = {"loadfile", path.constData(), nullptr};
  mpv_command(m, cmd);
  double ms = -1;
  for (;;) {
    // MPV_EVENT_NONE means 20 s went by without an event, and END_FILE before the restart event
    // means the file did not get as far as playing. Both leave the result at -1.
    mpv_event *e = mpv_wait_event(m, 20);
    if (e->event_id == MPV_EVENT_NONE || e->event_id == MPV_EVENT_END_FILE) break;
    if (e->event_id == MPV_EVENT_PLAYBACK_RESTART) {
      ms = clock.nsecsElapsed() / 1e6;
      break;
    }
  }
  // Outside the measured time. It returns only when the player is torn down, so this instance does
  // not compete with the page opened next.
  mpv_terminate_destroy(m);
  return ms;
}

// A time of -1 means that point was not reached before the open failed or the 30 s wait ran out.
struct OpenTimes {
  double firstFrameMs = -1;  // the reference view holds a frame
  double readyMs = -1;       // the page is ready and the resume seek has landed
  int seeks = 0;
};

// One click-equivalent open of the page: created, shown, until its first frame is drawn.
OpenTimes openOnce(const PracticeScreenDependencies &base, const QString &packId, bool resume, bool leave = true) {
  PracticeScreenDependencies deps = base;
  // Each leave saves where playback stood: a resumed open starts from 30 s again.
  if (resume) {
    LocalPackRepository *packs = base.packs;
    DancePack::Changes changes;
    changes.lastPositionMs = 30000;
    // Finished before the clock starts and the page exists, so the write is not timed and the page
    // finds the 30 s position in place.
    finish(packs->upsert(packs->byId(packId)->copyWith(changes)));
  }
  seeks = 0;
  QElapsedTimer clock;
  clock.start();
  auto *page = new PracticeScreen(packId, resume, deps);
  page->resize(1280, 720);
  page->show();
  PracticeScreenState *state = page->state();
  OpenTimes times;
  spinUntil(
      [&] {
        // Looked up again on each pass, since the view's content widget can change while the page
        // opens. The cast gives null until it is a VideoFrameWidget.
        auto *frames = qobject_cast<VideoFrameWidget *>(page->stage()->referenceView()->contentWidget());
        if (times.firstFrameMs < 0 && frames && !frames->frame().isNull() && frames->isVisible()) {
          times.firstFrameMs = clock.nsecsElapsed() / 1e6;
        }
        // Each time is taken once, on the first pass where its condition holds, and the two may
        // come in either order. The wait ends when both are in, or early on an open error.
        if (times.readyMs < 0 && state->ready() && !state->transportBusy()) times.readyMs = clock.nsecsElapsed() / 1e6;
        return (times.firstFrameMs >= 0 && times.readyMs >= 0) || state->openError();
      },
      30000);
  // Read before the page is left, so only seeks made while opening are counted.
  times.seeks = seeks;
  if (leave) {
    // The save made on leaving has to be drained before the next resumed open writes 30 s, or it
    // could land later and overwrite it. Both calls use the page's state, so they come before the
    // delete.
    state->dispose();
    finish(state->drainWrites());
    delete page;
    // The condition is never true: this simply runs the event loop for 300 ms, so work still
    // queued from the leave is done before the next open or memory reading.
    spinUntil([] { return false; }, 300);
  }
  return times;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef KOLVANE_HAS_PROCESS_MEMORY
  returnLargeAllocationsToSystem();
#endif
  QProcess xvfb;
  // Has to come before QApplication, which connects to the display when it is constructed.
  bench_display::useRealWindow(xvfb, 117);
  QApplication app(argc, argv);
  applyKolvaneTheme(&app, kolvaneLightTheme());
  overrideExecutableDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
  MpvPlayer::setAudioOutput(QStringLiteral("null"));

  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("reference_1080p30.mp4"));
  std::printf("practice open: generating a 60 s 1920x1080 30 fps H.264 file...\n");
  if (!bench_video::make1080p30(video, 60)) {
    std::printf("could not generate the video\n");
    return 0;
  }
  QFile load(QStringLiteral("/proc/loadavg"));
  if (load.open(QIODevice::ReadOnly)) {
    std::printf("practice open: load average %s on %d hardware threads\n", load.readLine().trimmed().constData(),
                QThread::idealThreadCount());
  }

  const QString root = dir.filePath(QStringLiteral("kolvane"));
  LocalPackRepository packs(std::make_shared<bench_library::NoCovers>(), root);
  LocalTakeRepository takes(root);
  finish(packs.load());
  std::optional<DancePack> pack;
  // The pointers and the path are passed as parameters because a coroutine keeps copies of its
  // parameters, but not of a lambda's captures. The pack comes back through out and stays empty if
  // the import gave none.
  finish([](LocalPackRepository *packs, QString video, std::optional<DancePack> *out) -> QCoro::Task<void> {
    QCoro::Task<DancePack> importing = packs->importVideo(video, QStringLiteral("bench"));
    *out = co_await std::move(importing);
  }(&packs, video, &pack));
  if (!pack) return 0;
  DancePack::Changes changes;
  changes.lastPositionMs = 30000;
  finish(packs.upsert(pack->copyWith(changes)));

  PracticeScreenDependencies deps;
  deps.packs = &packs;
  deps.takes = &takes;
  // Only this factory counts seeks; the compare and ghost players below come from their plain
  // factories.
  deps.playerFactory = countingBackend;
  deps.comparePlayerFactory = createCompareVideoPlayerBackend;
  deps.ghostPlayerFactory = createGhostVideoPlayerBackend;

  // Taken after the video, the library and the application are set up, so the later figures show
  // what the page itself adds.
  const double rssBefore = residentMb();
  // Warm: the first open loads the codecs and the page's resources.
  const OpenTimes warm = openOnce(deps, pack->id(), false);
  const double rssAfterOne = residentMb();

  constexpr int kRounds = 5;
  for (const bool resume : {false, true}) {
    std::vector<double> bare, first, ready;
    int seekCount = 0;
    for (int round = 0; round < kRounds; ++round) {
      // Side by side: the bare open and the page's open take turns.
      bare.push_back(bareFirstFrameMs(video, resume ? 30.0 : 0.0));
      const OpenTimes t = openOnce(deps, pack->id(), resume);
      first.push_back(t.firstFrameMs);
      ready.push_back(t.readyMs);
      // The highest count, not the median, so an extra seek in a single round still shows.
      seekCount = std::max(seekCount, t.seeks);
    }
    const double b = median(bare);
    std::printf("open %s: first frame %.0f ms, ready %.0f ms (median of %d); bare libmpv vo=null %.0f ms; "
                "ratio %.2f (ready %.2f); seeks per open %d\n",
                resume ? "resumed at 30 s" : "fresh", median(first), median(ready), kRounds, b, median(first) / b,
                median(ready) / b, seekCount);
  }
  (void)warm;

  // Memory: 30 rounds of opening and leaving in all (the warm open and the timed ones count).
  for (int round = 1 + 2 * kRounds; round < 30; ++round) openOnce(deps, pack->id(), round % 2 == 1);
  // The warm open, 2 x 5 timed opens and rounds 11 to 29 (19 more) make 30. The ten bare libmpv
  // runs happened in this process too, so memory they left behind is part of this figure.
  const double rssAfterThirty = residentMb();
  std::printf("memory: resident %.0f MB before the first open, %.0f MB after 1 open-and-leave, %.0f MB after 30; "
              "ratio 30/1 %.2f (aim <= 1.3); heap in use after the last leave %.1f MB\n",
              rssBefore, rssAfterOne, rssAfterThirty, rssAfterThirty / rssAfterOne, heapInUseMb());

  // The library lives in the temporary directory, which is removed when main returns, so pending
  // writes get up to 10 s to finish first.
  packs.waitForPendingWrites(10s);
  // Not running when DISPLAY was already set, as no server was started here then.
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return 0;
}

// The practice screen's tick and its drawing.
// 1. The cost of one tick of the practice state (a loop range, three sections and
//    beats set) on a stand-in player: median and worst of 10,000 ticks, without and
//    with the practice page listening, and with every tick changing the transport
//    state so that each one redraws the practice bar.
// 2. The real page in a real window under Xvfb (started here when DISPLAY is unset)
//    with real players on a generated 1080p30 video: an A/B loop of 4 s played
//    gaplessly from A at normal speed for 20 s; frames drawn per second by the
//    picture widget and the longest stalls of the UI thread (a 2 ms timer's late
//    firings), with the loop's wraps.
// 3. The tick with a training run going (the pass inside the loop range), the live
//    count and the beat-cue sampler's check on every tick.
// 4. In the window of 2, paused: a "," or "." key press to the player at the new
//    eight with a paint of the picture since the press (median and worst of 20).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QCoroTask>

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
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/page_navigator.h"

#include "bench_display.h"
#include "bench_library.h"
#include "bench_video.h"
#include "bench_wait.h"

using namespace std::chrono_literals;

namespace {

using bench_wait::finish;
using bench_wait::spinUntil;

// A platform player that is always open and reports whatever position it is given.
class StandInPlayer : public PlatformVideoPlayer {
 public:
  QCoro::Task<void> initialize() override { co_return; }
  bool isInitialized() const override { return true; }
  std::optional<QString> errorDescription() const override { return std::nullopt; }
  QCoro::Task<void> setLooping(bool) override { co_return; }
  QCoro::Task<void> setVolume(double) override { co_return; }
  QCoro::Task<void> setPlaybackSpeed(double) override { co_return; }
  QCoro::Task<void> seekTo(std::chrono::milliseconds p) override {
    position_ = p;
    co_return;
  }
  QCoro::Task<void> play() override {
    playing_ = true;
    co_return;
  }
  QCoro::Task<void> pause() override {
    playing_ = false;
    co_return;
  }
  std::chrono::milliseconds position() const override { return position_; }
  QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() override { co_return position_; }
  std::chrono::milliseconds duration() const override { return 60s; }
  QSize size() const override { return {1920, 1080}; }
  bool isPlaying() const override { return playing_; }
  QWidget *createView(bool, QWidget *parent) override { return new QWidget(parent); }
  QCoro::Task<void> dispose() override { co_return; }

  std::chrono::milliseconds position_{0};
  bool playing_ = false;
};

struct Library {
  QTemporaryDir dir;
  QString root = dir.filePath(QStringLiteral("kolvane"));
  LocalPackRepository packs{std::make_shared<bench_library::NoCovers>(), root};
  LocalTakeRepository takes{root};
  Library() { finish(packs.load()); }
  ~Library() { packs.waitForPendingWrites(10s); }

  // A pack on the file with three sections, beats and a loop range from 10 s to 14 s.
  std::optional<DancePack> pack(const QString &video) {
    std::optional<DancePack> imported;
    const bool ok = finish([](LocalPackRepository *packs, QString video, std::optional<DancePack> *out) -> QCoro::Task<void> {
      QCoro::Task<DancePack> importing = packs->importVideo(video, QStringLiteral("bench"));
      *out = co_await std::move(importing);
    }(&packs, video, &imported));
    if (!ok || !imported) return std::nullopt;
    DancePack::Changes changes;
    changes.practiceSlots = QList<PracticeSlot>{PracticeSlot(QStringLiteral("slot_1"), QStringLiteral("整段")),
                                                PracticeSlot(QStringLiteral("slot_2"), QStringLiteral("副歌"), 10000, 14000, 0.75),
                                                PracticeSlot(QStringLiteral("slot_3"), QStringLiteral("难点2"), 2000, 6000)};
    changes.lastSlotId = QStringLiteral("slot_2");
    changes.lastLoopMode = QStringLiteral("ab");
    changes.muted = true;
    changes.beats = PackBeats(120.0, 500, QStringLiteral("manual"), {});
    const DancePack changed = imported->copyWith(changes);
    finish(packs.upsert(changed));
    return packs.byId(changed.id());
  }
};

// Answers the plan panel with one plan over the loop's section; every other panel is
// closed at once.
class BenchSheets : public PracticeSheets {
 public:
  QCoro::Task<std::optional<TrainingPlan>> trainingPlan(QList<PracticeSlot>, std::optional<TrainingPlan>) override {
    co_return TrainingPlan({QStringLiteral("slot_2")}, 3, 0, 0.05);
  }
  QCoro::Task<void> progressMatrix(DancePack, CycleMark) override { co_return; }
  QCoro::Task<std::optional<double>> bpmPanel(std::optional<double>, Analyze) override { co_return std::nullopt; }
  QCoro::Task<EightCountSetupChoice> eightCountSetup() override { co_return EightCountSetupChoice::cancel; }
  QCoro::Task<std::optional<QString>> chooseBeatsFile() override { co_return std::nullopt; }
  std::function<void()> showAnalysisProgress() override { return [] {}; }
  QCoro::Task<void> annotations(AnnotationSheetRequest) override { co_return; }
  void snackbar(QString, std::chrono::milliseconds) override {}
};

PracticeScreenDependencies dependencies(Library &library, PracticeScreenDependencies::PlayerFactory players) {
  PracticeScreenDependencies deps;
  deps.packs = &library.packs;
  deps.takes = &library.takes;
  deps.playerFactory = players;
  deps.comparePlayerFactory = players;
  return deps;
}

void printTicks(const char *what, std::vector<double> us) {
  std::sort(us.begin(), us.end());
  std::printf("%-44s median %6.2f us   p99 %7.2f us   worst %8.2f us   (%zu ticks)\n", what, us[us.size() / 2],
              us[us.size() * 99 / 100], us.back(), us.size());
}

// The tick: position updates of the stand-in player while it plays inside the loop
// range, so the tick hands the range on, arms the loop and asks for redraws and saves.
void benchTicks(const QString &video, bool withPage, bool redraw = false, bool training = false) {
  Library library;
  const std::optional<DancePack> pack = library.pack(video);
  if (!pack) {
    std::printf("tick: could not make the pack\n");
    return;
  }
  std::shared_ptr<StandInPlayer> platform;
  VideoPlayerServices services;
  services.createPlayer = [&platform](const QString &, VideoViewKind) {
    platform = std::make_shared<StandInPlayer>();
    return platform;
  };
  services.createLoop = [](LoopRange, std::function<void()>) -> std::shared_ptr<PracticeLoopEngine> {
    throw std::runtime_error("no loop engine in this bench");
  };
  services.createConversion = []() -> std::shared_ptr<CompatibleVideoConversion> { return nullptr; };
  auto players = [&services] { return std::make_unique<VideoPlayerAdapter>(false, services); };

  KoOverlayHost host;
  PracticeScreen *page = nullptr;
  std::unique_ptr<PracticeScreenState> bare;
  PracticeScreenState *state = nullptr;
  if (withPage) {
    auto *navigator = new PageNavigator;
    host.setChild(navigator);
    host.resize(1280, 720);
    page = new PracticeScreen(pack->id(), true, dependencies(library, players));
    navigator->push(page);
    host.show();
    state = page->state();
  } else {
    PracticeScreenDependencies deps = dependencies(library, players);
    static BenchSheets sheets;
    deps.sheets = &sheets;
    bare = std::make_unique<PracticeScreenState>(pack->id(), true, std::move(deps));
    state = bare.get();
    finish(state->bootstrap());
  }
  if (!spinUntil([&] { return state->ready(); }) || !state->activeLoopRange()) {
    std::printf("tick: the pack did not open with its loop range\n");
    return;
  }
  if (training) {
    finish(state->configureTraining());
    if (!state->trainingQueue()) {
      std::printf("tick: the training run did not start\n");
      return;
    }
  }
  platform->playing_ = true;
  VideoPlayerAdapter *reference = state->primary();
  std::vector<double> us;
  us.reserve(10000);
  QElapsedTimer clock;
  for (int i = 0; i < 10000; ++i) {
    // 10.000 s to 13.999 s and round again, so the jump back to A never starts.
    platform->position_ = std::chrono::milliseconds(10000 + (i * 7) % 3990);
    // A flip of the playing flag changes the transport state: that tick redraws the bar.
    if (redraw) platform->playing_ = i % 2 == 0;
    clock.start();
    emit reference->changed();
    us.push_back(clock.nsecsElapsed() / 1000.0);
    if (i % 50 == 0) QCoreApplication::processEvents();
  }
  if (training && (!state->trainingQueue() || !state->liveCount())) std::printf("tick: the run or the count was not on\n");
  printTicks(training ? "tick, training run + live count"
                      : redraw ? "tick that redraws the bar, state and page"
                               : withPage ? "tick, state and page" : "tick, state alone",
             us);
}

// The real page playing the loop in a window.
void benchWindow(const QString &video) {
  Library library;
  const std::optional<DancePack> pack = library.pack(video);
  if (!pack) {
    std::printf("window: could not make the pack\n");
    return;
  }
  QWidget window;
  window.setWindowTitle(QStringLiteral("practice bench"));
  auto *layout = new QVBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto *host = new KoOverlayHost;
  auto *navigator = new PageNavigator;
  host->setChild(navigator);
  layout->addWidget(host);
  navigator->push(new QWidget);
  auto *page = new PracticeScreen(pack->id(), true,
                                  dependencies(library, [] { return std::unique_ptr<VideoPlayerAdapter>(createVideoPlayerBackend()); }));
  navigator->push(page);
  window.resize(1280, 720);
  window.show();
  PracticeScreenState *state = page->state();
  if (!spinUntil([&] { return state->ready(); })) {
    std::printf("window: the pack did not open: %s\n", qPrintable(state->openError().value_or(QStringLiteral("?"))));
    return;
  }
  std::printf("window: opened; preparing the gapless loop of 10 s - 14 s...\n");
  finish(state->setSpeed(1.0));
  finish(state->seekReference(10000ms));
  QElapsedTimer prep;
  prep.start();
  finish(state->togglePlay());
  const double sounding = state->playing() ? double(prep.elapsed()) : -1.0;
  // While the clip is cut, the player plays the first pass and the loop takes over at B;
  // a return by seeking means the clip was not ready there.
  bool returned = false;
  if (!spinUntil(
          [&] {
            returned = returned || state->loopReturning();
            return state->primary()->activeLoop() && state->playing();
          },
          120000)) {
    std::printf("window: the loop did not start playing\n");
    return;
  }
  std::printf("%-44s %8.0f ms\n", "press of play -> sounding", sounding);
  std::printf("%-44s %8.0f ms (%s)\n", "press of play -> gapless loop playing", double(prep.elapsed()),
              returned ? "after a return to A by seeking" : "at once or at the first B, without a seek");

  // Frames: paints of the picture widget, whichever it is now, each timed (the
  // filter runs the paint itself and stops the event there).
  struct PaintCounter : QObject {
    PracticeStage *stage;
    QWidget *window;
    int paints = 0;
    std::vector<double> ms;
    std::vector<double> repaints;
    PaintCounter(PracticeStage *s, QWidget *w) : stage(s), window(w) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
      if (event->type() == QEvent::UpdateRequest && watched == window) {
        QElapsedTimer clock;
        clock.start();
        watched->event(event);
        repaints.push_back(clock.nsecsElapsed() / 1e6);
        return true;
      }
      if (event->type() != QEvent::Paint || watched != stage->referenceView()->contentWidget()) return false;
      ++paints;
      QElapsedTimer clock;
      clock.start();
      watched->event(event);  // QObject::event, virtual: the widget paints here
      ms.push_back(clock.nsecsElapsed() / 1e6);
      return true;
    }
  } counter(page->stage(), &window);
  qApp->installEventFilter(&counter);

  // Stalls: the gap between two firings of a 2 ms timer beyond those 2 ms.
  QElapsedTimer sinceLast;
  sinceLast.start();
  QElapsedTimer run;
  std::vector<double> stalls;
  std::vector<std::pair<double, double>> late;  // (stall, when)
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(2);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double gap = sinceLast.nsecsElapsed() / 1e6 - 2.0;
    sinceLast.restart();
    stalls.push_back(gap);
    if (gap > 8) late.emplace_back(gap, run.elapsed() / 1000.0);
  });
  std::vector<double> wraps;
  std::int64_t last = state->positionMs();
  QObject::connect(state->primary(), &MediaPlayerController::changed, [&] {
    const std::int64_t now = state->positionMs();
    if (now + 1000 < last) wraps.push_back(run.elapsed() / 1000.0);
    last = now;
  });
  run.start();
  probe.start();
  spinUntil([&] { return run.elapsed() >= 20000; }, 25000);
  probe.stop();
  const double seconds = run.elapsed() / 1000.0;
  std::sort(stalls.begin(), stalls.end());
  std::printf("%-44s %8.1f frames/s over %.1f s (%zu loop wraps)\n", "picture widget paints", counter.paints / seconds,
              seconds, wraps.size());
  std::printf("%-44s %8.1f ms   p99 %5.1f ms   median %4.1f ms\n", "longest UI-thread stall while looping",
              stalls.empty() ? 0.0 : stalls.back(), stalls.empty() ? 0.0 : stalls[stalls.size() * 99 / 100],
              stalls.empty() ? 0.0 : stalls[stalls.size() / 2]);
  std::sort(counter.ms.begin(), counter.ms.end());
  if (!counter.ms.empty()) {
    std::printf("%-44s median %5.1f ms   worst %5.1f ms\n", "one paint of the picture (UI thread)",
                counter.ms[counter.ms.size() / 2], counter.ms.back());
  }
  std::sort(counter.repaints.begin(), counter.repaints.end());
  if (!counter.repaints.empty()) {
    std::printf("%-44s median %5.1f ms   worst %5.1f ms   (%zu)\n", "one repaint of the window (paint and flush)",
                counter.repaints[counter.repaints.size() / 2], counter.repaints.back(), counter.repaints.size());
  }
  std::sort(late.begin(), late.end(), [](auto a, auto b) { return a.first > b.first; });
  QString at;
  for (std::size_t i = 0; i < std::min<std::size_t>(late.size(), 5); ++i) {
    at += QStringLiteral(" %1 ms at %2 s;").arg(late[i].first, 0, 'f', 1).arg(late[i].second, 0, 'f', 2);
  }
  QString wrapTimes;
  for (double w : wraps) wrapTimes += QStringLiteral(" %1").arg(w, 0, 'f', 2);
  std::printf("  stalls over 8 ms: %zu,%s\n  wraps at (s):%s\n", late.size(), qPrintable(at), qPrintable(wrapTimes));
  finish(state->togglePlay());
  spinUntil([&] { return !state->playing() && !state->transportBusy(); }, 10000);

  // "," and "." in turn, paused, from 10 s: the eights from 4.5 s and from 0.5 s.
  std::vector<double> stepMs;
  for (int i = 0; i < 20; ++i) {
    const bool back = i % 2 == 0;
    const std::int64_t target = back ? 4500 : 8500;
    if (!back) finish(state->seekReference(4600ms));
    spinUntil([&] { return !state->transportBusy(); }, 5000);
    QElapsedTimer press;
    press.start();
    const int key = back ? Qt::Key_Comma : Qt::Key_Period;
    state->handleKey({key, true, false});
    state->handleKey({key, false, false});
    // Paused, the picture is painted again only for a new frame.
    bool reached = false;
    const int paintsThen = counter.paints;
    const bool drawn = spinUntil(
        [&] {
          // Within one frame of the eight's start.
          if (!reached && std::abs(state->positionMs() - target) <= 34 && !state->transportBusy()) {
            reached = true;
          }
          return reached && counter.paints > paintsThen;
        },
        5000);
    if (drawn) {
      stepMs.push_back(press.nsecsElapsed() / 1e6);
    } else {
      std::printf("  step %d (%s): %s at %lld ms\n", i, back ? "," : ".", reached ? "no new paint" : "not reached",
                  static_cast<long long>(state->positionMs()));
    }
    if (back) finish(state->seekReference(10000ms));
  }
  std::sort(stepMs.begin(), stepMs.end());
  if (!stepMs.empty()) {
    std::printf("%-44s median %5.1f ms   worst %5.1f ms   (%zu of 20)\n", "\",\" / \".\" key -> new eight's frame drawn",
                stepMs[stepMs.size() / 2], stepMs.back(), stepMs.size());
  } else {
    std::printf("eight step: no frame was drawn after a step\n");
  }
  qApp->removeEventFilter(&counter);
  delete page;
}

}  // namespace

int main(int argc, char **argv) {
  qputenv("SDL_AUDIODRIVER", "disk");
  qputenv("SDL_DISKAUDIOFILE", "/dev/null");
  QProcess xvfb;
  bench_display::useRealWindow(xvfb, 95);
  QApplication app(argc, argv);
  applyKolvaneTheme(&app, kolvaneLightTheme());
  overrideExecutableDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
  MpvPlayer::setAudioOutput(QStringLiteral("null"));

  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("bench_1080p30.mp4"));
  std::printf("practice screen: generating a 30 s 1920x1080 30 fps H.264 file...\n");
  if (!bench_video::make1080p30(video, 30)) {
    std::printf("could not generate the video\n");
    return 0;
  }
  benchTicks(video, false);
  benchTicks(video, true);
  benchTicks(video, true, true);
  benchTicks(video, false, false, true);
  benchWindow(video);
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return 0;
}

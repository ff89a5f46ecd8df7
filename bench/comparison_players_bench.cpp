// Several players at once on the real practice page in a real window under Xvfb
// (started here when DISPLAY is unset), each on a generated 1080p30 video:
// 1. Frames per second per player (rendered by its render thread and handed to the UI,
//    and painted by its view where one is shown) and the UI thread's longest stalls (a
//    2 ms timer's late firings) with one player (solo), two (side by side, the clip
//    against itself), three (side by side plus the ghost, which runs unseen there) and
//    solo with the ghost drawn over the reference. Measured after playback has settled,
//    so opens and seeks stay out of the figures.
//    With one player and with two side by side, the whole process's CPU beside that of as
//    many `ffmpeg -re -i F -f null -` runs decoding the same file over the same time,
//    over a stretch of its own without the stall probe.
// 2. The drift between the two players of the side-by-side view over 60 s of playback,
//    sampled on every reference change, with the drift corrector at work.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

#include <sys/resource.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QCoroTask>

#include "core/app_paths.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/player_view.h"
#include "features/playback/video_player_adapter.h"
#include "features/playback/video_player_backends.h"
#include "features/practice_screen/compare/practice_comparison_widgets.h"
#include "features/practice_screen/ghost/ghost_layer.h"
#include "features/practice_screen/practice_screen.h"
#include "features/practice_screen/practice_screen_state.h"
#include "features/practice_screen/stage/practice_stage.h"
#include "features/recording/local_take_repository.h"
#include "infrastructure/media/mpv_player.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"

#include "bench_display.h"
#include "bench_library.h"
#include "bench_video.h"
#include "bench_wait.h"

using namespace std::chrono_literals;

namespace {

using bench_wait::finish;
using bench_wait::spinUntil;

// The event loop runs for `ms` and wakes only for the app's own events: the waiter's
// 5 ms poll would add 200 wake-ups a second of the bench's own to every CPU figure.
void spinFor(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}

MpvPlayer *mpvOf(VideoPlayerAdapter *adapter) {
  return adapter ? dynamic_cast<MpvPlayer *>(adapter->controller()) : nullptr;
}

double cpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The baseline: `count` ffmpeg runs decoding the file in real time for `ms`, their CPU in
// % of one core.
double ffmpegCpuPercent(const QString &video, int count, int ms) {
  const double before = cpuSeconds(RUSAGE_CHILDREN);
  QElapsedTimer clock;
  clock.start();
  std::vector<std::unique_ptr<QProcess>> runs;
  for (int i = 0; i < count; ++i) {
    auto p = std::make_unique<QProcess>();
    p->start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-t",
                                        QString::number(ms / 1000.0, 'f', 3), "-i", video, "-f", "null", "-"});
    runs.push_back(std::move(p));
  }
  for (auto &p : runs) p->waitForFinished(ms + 60000);
  const double wall = clock.elapsed() / 1000.0;
  return 100.0 * (cpuSeconds(RUSAGE_CHILDREN) - before) / wall;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Paints of the given widgets (a paint of a widget inside one counts for it: a view may
// draw its picture through a child) and the UI thread's stalls over one measured stretch.
struct Measure : QObject {
  std::map<QObject *, int> paints;
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Paint) return false;
    for (QObject *o = watched; o; o = o->parent()) {
      auto found = paints.find(o);
      if (found == paints.end()) continue;
      ++found->second;
      break;
    }
    return false;
  }
};

void measure(const char *name, PracticeScreenState *state, PracticeStage *stage, PracticeScreen *page, int ms,
             double baselineCpu = 0) {
  struct Player {
    const char *label;
    VideoPlayerAdapter *adapter;
    QWidget *view;
  };
  // The ghost, when drawn, is painted by the reference's own view.
  auto *layer = page->findChild<GhostLayer *>();
  const bool ghostDrawn = layer && layer->drawn();
  QWidget *rightView = nullptr;
  if (auto *side = page->findChild<CompareSide *>(); side && side->zoom() && side->isVisible()) {
    rightView = side->zoom()->child()->contentWidget();
  }
  std::vector<Player> players{{"reference", state->primary(), stage->referenceView()->contentWidget()}};
  if (state->comparison()) players.push_back({"comparison", state->comparison(), rightView});
  if (state->ghost()) players.push_back({"ghost", state->ghost(), nullptr});

  Measure counter;
  for (const Player &p : players) {
    if (p.view) counter.paints[p.view] = 0;
  }
  std::map<const char *, std::uint64_t> renderedBefore;
  for (const Player &p : players) renderedBefore[p.label] = mpvOf(p.adapter) ? mpvOf(p.adapter)->renderedFrames() : 0;
  qApp->installEventFilter(&counter);

  QElapsedTimer sinceLast;
  QElapsedTimer run;
  std::vector<double> stalls;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(2);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    stalls.push_back(sinceLast.nsecsElapsed() / 1e6 - 2.0);
    sinceLast.restart();
  });
  sinceLast.start();
  run.start();
  probe.start();
  spinFor(ms);
  probe.stop();
  qApp->removeEventFilter(&counter);
  const double seconds = run.elapsed() / 1000.0;
  std::map<const char *, std::uint64_t> rendered;
  for (const Player &p : players) {
    rendered[p.label] = (mpvOf(p.adapter) ? mpvOf(p.adapter)->renderedFrames() : 0) - renderedBefore[p.label];
  }
  // The CPU over a stretch of its own: the probe's 500 wake-ups a second are no part of
  // what the page costs.
  QElapsedTimer quiet;
  quiet.start();
  const double cpuBefore = cpuSeconds(RUSAGE_SELF);
  spinFor(ms);
  const double cpu = 100.0 * (cpuSeconds(RUSAGE_SELF) - cpuBefore) / (quiet.elapsed() / 1000.0);

  std::printf("%s\n", name);
  for (const Player &p : players) {
    const QSize frame = mpvOf(p.adapter) ? mpvOf(p.adapter)->currentFrame().size() : QSize();
    if (p.view) {
      const QSize shown = p.view->size() * p.view->devicePixelRatioF();
      std::printf("  %-11s rendered %5.1f frames/s at %dx%d, painted %5.1f frames/s into %dx%d\n", p.label,
                  double(rendered[p.label]) / seconds, frame.width(), frame.height(), double(counter.paints[p.view]) / seconds,
                  shown.width(), shown.height());
    } else {
      std::printf("  %-11s rendered %5.1f frames/s at %dx%d, %s\n", p.label, double(rendered[p.label]) / seconds, frame.width(),
                  frame.height(), ghostDrawn ? "painted in the reference's view" : "not shown");
    }
  }
  std::printf("  UI thread: longest stall %.1f ms, 99th percentile %.1f ms, stalls over 16 ms: %d\n",
              stalls.empty() ? 0.0 : *std::max_element(stalls.begin(), stalls.end()), percentile(stalls, 0.99),
              int(std::count_if(stalls.begin(), stalls.end(), [](double s) { return s > 16; })));
  if (baselineCpu > 0) {
    std::printf("  process CPU %.0f %% of one core; as many ffmpeg -re -f null runs %.0f %%; ratio %.2f\n", cpu,
                baselineCpu, cpu / baselineCpu);
  } else {
    std::printf("  process CPU %.0f %% of one core\n", cpu);
  }
}

void bench(const QString &video, const QString &recording) {
  const double oneFfmpeg = ffmpegCpuPercent(video, 1, 8000);
  const double twoFfmpeg = ffmpegCpuPercent(video, 2, 8000);
  QTemporaryDir dir;
  const QString root = dir.filePath(QStringLiteral("kolvane"));
  LocalPackRepository packs(std::make_shared<bench_library::NoCovers>(), root);
  LocalTakeRepository takes(root);
  finish(packs.load());
  std::optional<DancePack> pack;
  finish([](LocalPackRepository *packs, QString video, std::optional<DancePack> *out) -> QCoro::Task<void> {
    QCoro::Task<DancePack> importing = packs->importVideo(video, QStringLiteral("bench"));
    *out = co_await std::move(importing);
  }(&packs, video, &pack));
  if (!pack) return;
  DancePack::Changes changes;
  changes.lastFollowRecordingPath = recording;
  finish(packs.upsert(pack->copyWith(changes)));

  PracticeScreenDependencies deps;
  deps.packs = &packs;
  deps.takes = &takes;
  deps.playerFactory = createVideoPlayerBackend;
  deps.comparePlayerFactory = createCompareVideoPlayerBackend;
  deps.ghostPlayerFactory = createGhostVideoPlayerBackend;
  auto *page = new PracticeScreen(pack->id(), false, std::move(deps));
  page->resize(1280, 720);
  page->show();
  PracticeScreenState *state = page->state();
  PracticeStage *stage = page->stage();
  if (!spinUntil([&] { return state->ready(); })) {
    std::printf("the page did not open\n");
    return;
  }
  finish(state->togglePlay());
  spinUntil([&] { return state->playing(); });
  spinFor(1500);
  measure("one player (solo)", state, stage, page, 8000, oneFfmpeg);

  finish(state->clearCompareVideo());
  finish(state->setMode(PracticeMode::compare));
  spinUntil([&] { return state->comparison() && state->comparison()->isPlaying(); });
  spinFor(1500);
  measure("two players (side by side, the clip against itself)", state, stage, page, 8000, twoFfmpeg);

  finish(state->toggleGhost());
  spinUntil([&] { return state->ghost() && state->ghost()->isPlaying(); });
  spinFor(1500);
  measure("three players (side by side plus the ghost)", state, stage, page, 8000);

  finish(state->setMode(PracticeMode::solo));
  spinUntil([&] { return state->playing(); });
  spinFor(1500);
  measure("two players (solo with the ghost drawn over the reference)", state, stage, page, 8000);
  finish(state->toggleGhost());

  // Drift over 60 s: back to the side-by-side view from the start.
  finish(state->setMode(PracticeMode::compare));
  finish(state->seekReference(0ms));
  if (!state->playing()) finish(state->togglePlay());
  spinUntil([&] { return state->comparison() && state->comparison()->isPlaying() && state->playing(); });
  std::vector<double> drifts;
  int seeks = 0;
  std::int64_t lastRight = 0;
  QObject probe;
  QObject::connect(state->primary(), &MediaPlayerController::changed, &probe, [&] {
    if (!state->comparison() || !state->playing()) return;
    const std::int64_t right = state->comparison()->position().count();
    if (std::abs(right - lastRight) > 300) ++seeks;
    lastRight = right;
    drifts.push_back(double(std::llabs(right - state->positionMs())));
  });
  QElapsedTimer run;
  run.start();
  spinFor(60000);
  const double seconds = run.elapsed() / 1000.0;
  double mean = 0;
  for (double d : drifts) mean += d;
  if (!drifts.empty()) mean /= double(drifts.size());
  std::printf("drift between the two side-by-side players over %.0f s (%zu samples)\n", seconds, drifts.size());
  std::printf("  mean %.1f ms, 95th percentile %.1f ms, worst %.1f ms, over 120 ms in %.1f %% of samples, jumps %d\n", mean,
              percentile(drifts, 0.95), drifts.empty() ? 0.0 : *std::max_element(drifts.begin(), drifts.end()),
              drifts.empty() ? 0.0
                             : 100.0 * double(std::count_if(drifts.begin(), drifts.end(), [](double d) { return d > 120; })) /
                                   double(drifts.size()),
              seeks);
  state->dispose();
  finish(state->drainWrites());
  delete page;
  spinFor(500);
  packs.waitForPendingWrites(10s);
}

}  // namespace

int main(int argc, char **argv) {
  QProcess xvfb;
  bench_display::useRealWindow(xvfb, 97);
  QApplication app(argc, argv);
  applyKolvaneTheme(&app, kolvaneLightTheme());
  overrideExecutableDir(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin")));
  MpvPlayer::setAudioOutput(QStringLiteral("null"));

  QTemporaryDir dir;
  const QString video = dir.filePath(QStringLiteral("reference_1080p30.mp4"));
  const QString recording = dir.filePath(QStringLiteral("recording_1080p30.mp4"));
  std::printf("comparison players: generating two 75 s 1920x1080 30 fps H.264 files...\n");
  if (!bench_video::make1080p30(video, 75) || !QFile::copy(video, recording)) {
    std::printf("could not generate the videos\n");
    return 0;
  }
  std::printf("machine: %d hardware threads\n", QThread::idealThreadCount());
  bench(video, recording);
  if (xvfb.state() != QProcess::NotRunning) {
    xvfb.terminate();
    xvfb.waitForFinished(3000);
  }
  return 0;
}

// Figures for the home page with a 1,000-pack library (offscreen): the first build,
// a rebuild after one change, a full scroll through the grid with covers decoded on
// workers, and the longest stall of the UI thread while scrolling.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QCoroTask>

#include "core/json/json.h"
#include "features/media_library/local_pack_repository.h"
#include "features/media_library/media_library_screen.h"
#include "features/media_library/pack_tile.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"
#include "ui/widgets/ko_overlay.h"
#include "ui/widgets/page_navigator.h"

#include "bench_library.h"

namespace {

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Turns the end of the task, normal or by exception, into a plain flag that run() can poll. The
// flag is set last, so the error is already stored when it is seen; both pointers must stay valid
// until then.
QCoro::Task<void> capture(QCoro::Task<void> task, std::exception_ptr *error, bool *done) {
  try {
    co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

void run(QCoro::Task<void> task) {
  bool done = false;
  std::exception_ptr error;
  auto runner = capture(std::move(task), &error, &done);
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  if (error) std::rethrow_exception(error);
}

void pump(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
}

}  // namespace

int main(int argc, char **argv) {
  // QApplication picks its platform while it is constructed, so the variable must be set before
  // that. A value already given in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  applyKolvaneTheme(&app, kolvaneLightTheme());
  constexpr int kPacks = 1000;
  QTemporaryDir dir(QDir::tempPath() + "/kolvane-grid-bench-XXXXXX");
  const QString root = dir.filePath("kolvane");
  bench_library::writeLibrary(root, kPacks);

  LocalPackRepository packs(std::make_shared<bench_library::NoCovers>(), root);
  // Loaded before the clock starts, so the first figure holds no reading of the index.
  run(packs.load());

  KoOverlayHost host;
  auto *navigator = new PageNavigator;
  host.setChild(navigator);
  host.resize(1280, 682);
  MediaLibraryDeps deps;
  deps.packs = &packs;
  Clock::time_point start = Clock::now();
  auto *screen = new MediaLibraryScreen(std::move(deps));
  navigator->push(screen);
  host.show();
  QCoreApplication::processEvents();
  std::printf("library grid: first build and show of %d cards: %.1f ms\n", kPacks, msSince(start));

  const int before = screen->rebuildCount();
  start = Clock::now();
  DancePack::Changes changes;
  changes.title = QStringLiteral("改过的名字");
  // The closure is a temporary that captures by reference, yet it outlives the coroutine: it is
  // destroyed at the end of the full statement, after run() has returned.
  run([&]() -> QCoro::Task<void> {
    DancePack changed = packs.packs()[500].copyWith(changes);
    co_await packs.upsert(changed);
  }());
  QCoreApplication::processEvents();
  std::printf("library grid: one change, index write and rebuild: %.1f ms (%d rebuild)\n", msSince(start),
              screen->rebuildCount() - before);

  start = Clock::now();
  // Emitted with no change to the data, which leaves the index write out of the figure. The time
  // is read with no event pass in between, so it holds just what runs inside the emit.
  emit packs.changed();
  std::printf("library grid: rebuild of %d cards on a notification: %.1f ms\n", kPacks, msSince(start));

  auto *area = host.findChild<QScrollArea *>(QStringLiteral("library-packs"));
  QScrollBar *bar = area->verticalScrollBar();
  double longest = 0;
  int steps = 0;
  start = Clock::now();
  for (int y = 0; y <= bar->maximum(); y += 120, ++steps) {
    const Clock::time_point step = Clock::now();
    bar->setValue(y);
    // repaint() paints at once, where update() would queue a request, so the painting counts
    // towards this step.
    area->viewport()->repaint();
    QCoreApplication::processEvents();
    longest = std::max(longest, msSince(step));
  }
  // (1000 + 2) / 3 = 334 rows, rounded up for a last row of one card. Three cards a row is assumed
  // here, not read from the grid.
  std::printf("library grid: scroll through %d rows in %d steps: %.1f ms, longest step %.1f ms\n", (kPacks + 2) / 3, steps,
              msSince(start), longest);

  // Covers of the cards last shown: decoded on workers, then drawn.
  start = Clock::now();
  QElapsedTimer limit;
  limit.start();
  // A tile scrolled out of the viewport has an empty visible region and is not counted, even if
  // its cover is decoded.
  auto shownCovers = [&] {
    int n = 0;
    for (PackTile *tile : screen->tiles()) {
      if (!tile->visibleRegion().isEmpty() && tile->showsCoverImage()) ++n;
    }
    return n;
  };
  while (shownCovers() < 6 && limit.elapsed() < 5000) pump(5);
  // Also printed when the 5 s limit ended the wait, so a figure of about 5000 ms means that six
  // covers were not seen in time.
  std::printf("library grid: covers of the visible cards ready %.1f ms after the scroll stopped\n", msSince(start));
  return 0;
}

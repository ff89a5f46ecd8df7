// Figures for the annotation panel with 100, 1,000 and 10,000 notes in a real window:
// the time from opening to the panel drawn, one save (a note added, stored through the
// library and drawn), a scroll through the whole list, the longest stall of the UI thread
// in each, and the resident memory while the panel is open against a panel with no notes.
//   annotation_sheet_bench [COUNT...]    (default 100 1000 10000)
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>

#include "bench_display.h"
#include "bench_library.h"
#include "bench_wait.h"
#include "features/media_library/local_pack_repository.h"
#include "features/practice_screen/annotations/annotation_sheet.h"
#include "features/practice_screen/support/practice_feature_sheets.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "ui/theme/kolvane_theme.h"

namespace {

// Resident memory in MB, from the VmRSS line, which the kernel gives in kB. Returns 0 when the
// file can't be opened or has no such line.
double residentMb() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray &line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  }
  return 0;
}

// The longest gap between the ticks of a 2 ms timer while it runs: the UI thread's
// longest stall.
class StallProbe {
 public:
  // The timer fires only when this thread gets back to its event loop, so work that blocks the
  // thread shows up as a late tick.
  StallProbe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(2);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      // The 2 ms interval is taken off, so ticks 18 ms apart count as a 16 ms stall.
      longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6 - 2.0);
      since_.restart();
    });
  }
  void start() {
    longest_ = 0;
    since_.start();
    timer_.start();
  }
  double stop() {
    // A stall still running at this point has had no tick to record it, so the open gap is
    // measured too.
    longest_ = std::max(longest_, since_.nsecsElapsed() / 1e6 - 2.0);
    timer_.stop();
    return std::max(longest_, 0.0);
  }

 private:
  QTimer timer_;
  QElapsedTimer since_;
  double longest_ = 0;
};

// Counts paints of the panel and what lies on it.
class Paints : public QObject {
 public:
  int count = 0;
  // Meant to be installed on the application, so it sees paints of widgets everywhere and climbs
  // the parents to find those inside a sheet. The break counts a paint once, and returning false
  // lets the event go on to its widget.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() != QEvent::Paint) return false;
    for (QObject *o = watched; o; o = o->parent()) {
      if (qobject_cast<AnnotationSheet *>(o)) {
        ++count;
        break;
      }
    }
    return false;
  }
};

// Entries start 30 ms apart with ids unique by index. Each 20th spans 2 seconds and names two
// people; the rest start and end at the same time. Entry 40 runs from 1200 to 3200 ms, entry 41
// sits at 1230 ms.
QList<PracticeAnnotation> annotations(int count) {
  QList<PracticeAnnotation> list;
  for (int i = 0; i < count; ++i) {
    const std::int64_t at = std::int64_t(i) * 30;
    if (i % 20 == 0) {
      list.append(PracticeAnnotation(QStringLiteral("mark_%1").arg(i), AnnotationKind::center, at, at + 2000,
                                     QStringLiteral("副歌 C位 %1").arg(i), QStringLiteral("primary"),
                                     {QStringLiteral("小林"), QStringLiteral("阿杰")}));
    } else {
      list.append(PracticeAnnotation(QStringLiteral("mark_%1").arg(i), AnnotationKind::note, at, at,
                                     QStringLiteral("转身注意重心 %1").arg(i), QStringLiteral("primary"), {}));
    }
  }
  return list;
}

QAbstractScrollArea *listArea(QWidget *sheet) {
  // The scrolling part of the panel (the sheet's own or a panel frame's are not it).
  for (QAbstractScrollArea *area : sheet->findChildren<QAbstractScrollArea *>()) {
    if (area->verticalScrollBar()) return area;
  }
  return nullptr;
}

// Times are in milliseconds. Figures not reached by run() stay 0.
struct Figures {
  double openMs = 0, openStall = 0;
  double saveMs = 0, saveStall = 0, redrawMs = 0;
  double scrollStall = 0, scrollMs = 0;
  int scrollSteps = 0;
  double residentMb = 0;
};

Figures run(QWidget &window, LocalPackRepository &packs, const DancePack &pack, int count) {
  Figures f;
  const QList<PracticeAnnotation> entries = annotations(count);
  // The pack holds the entries before the panel opens, so the measured save rewrites a pack
  // already of that size.
  bench_wait::finish(packs.upsert(pack.copyWith({.annotations = entries})));
  PracticeFeatureSheets sheets(&window);
  AnnotationSheetRequest request;
  request.entries = entries;
  // Keeps the end of the video beyond the last entry: 100 notes give 63000 ms, while the last one
  // starts at 2970 ms.
  request.durationMs = std::int64_t(count) * 30 + 60000;
  request.sourceId = QStringLiteral("primary");
  QElapsedTimer clock;
  double storedAt = 0;
  // The callback refers to locals of run(), so the panel must be finished with before run()
  // returns.
  request.onSave = [&packs, &clock, &storedAt, id = pack.id()](QList<PracticeAnnotation> list) -> QCoro::Task<void> {
    const DancePack stored = *packs.byId(id);
    auto storing = packs.upsert(stored.copyWith({.annotations = list}));
    co_await storing;
    // Read on the clock that is restarted just before the commit, so this is the time from the
    // start of the save to the end of the store.
    storedAt = clock.nsecsElapsed() / 1e6;
  };
  request.onSeek = [](std::int64_t) -> QCoro::Task<void> { co_return; };

  StallProbe probe;
  Paints paints;
  // Installed before the panel opens so that its first paint is counted.
  qApp->installEventFilter(&paints);
  probe.start();
  clock.start();
  auto shown = sheets.annotations(request);
  AnnotationSheet *sheet = nullptr;
  QAbstractScrollArea *area = nullptr;
  bench_wait::spinUntil([&] {
    // The scroll area is looked up only in the pass that first finds the sheet. If there is none
    // by then, the wait runs to its time-out and run() returns early.
    if (!sheet && (sheet = window.findChild<AnnotationSheet *>())) {
      area = listArea(sheet);
    }
    // Drawn with its rows laid out (a list taller than the panel can scroll).
    return area && paints.count > 0 && (count < 20 || area->verticalScrollBar()->maximum() > 0);
  });
  QCoreApplication::processEvents();
  f.openMs = clock.nsecsElapsed() / 1e6;
  // The condition is never true, so this just runs the event loop for 300 ms. Late work after
  // opening therefore counts in the stall but not in openMs.
  bench_wait::spinUntil([] { return false; }, 300);
  f.openStall = probe.stop();
  if (!sheet || !area) return f;
  // Read before the save and the scroll can add memory of their own.
  f.residentMb = residentMb();

  // One note added in the middle of the list, stored, and the panel drawn again.
  QList<PracticeAnnotation> added = entries;
  // Halfway between two existing start times: with 100 notes it is 1515 ms, between 1500 and 1530.
  const std::int64_t at = std::int64_t(count / 2) * 30 + 15;
  added.insert(count / 2, PracticeAnnotation(QStringLiteral("mark_added"), AnnotationKind::note, at, at,
                                             QStringLiteral("新备注"), QStringLiteral("primary"), {}));
  AnnotationSheetModel *model = sheet->model();
  probe.start();
  clock.restart();
  bool saved = false;
  // The lambda captures nothing and takes its data as parameters, because a coroutine keeps its
  // parameters but not the captures of a temporary lambda, which is gone after this statement.
  auto saving = [](AnnotationSheetModel *m, QList<PracticeAnnotation> list, bool *done) -> QCoro::Task<void> {
    auto committing = m->commit(std::move(list));
    co_await committing;
    *done = true;
  }(model, added, &saved);
  bench_wait::spinUntil([&] { return saved; }, 600000);
  // The repaints the save asked for.
  QCoreApplication::processEvents();
  f.saveMs = clock.nsecsElapsed() / 1e6;
  f.redrawMs = f.saveMs - storedAt;
  f.saveStall = probe.stop();

  // Through the whole list in wheel-sized steps of three lines, then back in long jumps.
  QScrollBar *bar = area->verticalScrollBar();
  const int step = std::max(1, bar->singleStep() * 3);
  // The extra step reaches the end, as the bar clamps its value: a maximum of 1000 with steps of
  // 60 gives 17 steps, and 1020 becomes 1000. The cap of 400 means a longer list is stepped
  // through only in its upper part.
  const int steps = std::min(400, bar->maximum() / step + 1);
  probe.start();
  clock.restart();
  for (int i = 0; i <= steps; ++i) {
    bar->setValue(i * step);
    // Handling events after each move lets that position be painted instead of merging with the
    // next.
    QCoreApplication::processEvents();
  }
  for (int i = 20; i >= 0; --i) {
    bar->setValue(bar->maximum() * i / 20);
    QCoreApplication::processEvents();
  }
  f.scrollMs = clock.nsecsElapsed() / 1e6;
  // The first loop sets steps + 1 positions and the second 21.
  f.scrollSteps = steps + 22;
  f.scrollStall = probe.stop();

  qApp->removeEventFilter(&paints);
  if (auto *done = sheet->findChild<QPushButton *>(QStringLiteral("annotation-done"))) done->click();
  bench_wait::finish(std::move(shown));
  bench_wait::spinUntil([] { return false; }, 200);
  // No outer event loop runs here to carry out deferred deletes, so they are forced. The window is
  // shared between runs, and a leftover sheet would be found by the next run's findChild.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return f;
}

}  // namespace

int main(int argc, char **argv) {
  QProcess xvfb;
  // Must come before the QApplication, which reads the display and platform variables when it is
  // made.
  bench_display::useRealWindow(xvfb, 93);
  QApplication app(argc, argv);
  applyKolvaneTheme(&app, kolvaneLightTheme());
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(QString::fromLocal8Bit(argv[i]).toInt());
  if (counts.empty()) counts = {100, 1000, 10000};

  // Declared before the repository, so the folder is removed only after the repository is
  // destroyed.
  QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/kolvane-annotation-bench-XXXXXX"));
  const QString video = dir.filePath(QStringLiteral("clip.mp4"));
  QFile file(video);
  file.open(QIODevice::WriteOnly);
  file.write(QByteArray(4096, 'v'));
  file.close();
  LocalPackRepository packs(std::make_shared<bench_library::NoCovers>(), dir.filePath(QStringLiteral("kolvane")));
  bench_wait::finish(packs.load());
  std::optional<DancePack> pack;
  auto importing = [](LocalPackRepository *r, QString path, std::optional<DancePack> *out) -> QCoro::Task<void> {
    auto imported = r->importVideo(path, QStringLiteral("bench"));
    *out = co_await imported;
  }(&packs, video, &pack);
  // A failed import leaves the pack empty, so the wait lasts its default 60 seconds before the
  // check below reports it.
  bench_wait::spinUntil([&] { return pack.has_value(); });
  if (!pack) {
    std::printf("could not make a pack\n");
    return 1;
  }

  QWidget window;
  window.resize(1280, 720);
  window.show();
  bench_wait::spinUntil([] { return false; }, 300);

  std::printf("annotation panel, 1280x720 window (%s)\n", qPrintable(QGuiApplication::platformName()));
  // The run without notes gives the memory baseline that is subtracted in each row.
  const Figures none = run(window, packs, *pack, 0);
  // Hands freed heap pages back to the system, so that memory left from one run weighs less on the
  // next one's figure.
  malloc_trim(0);
  std::printf("%8s %10s %10s %10s %10s %10s %12s %12s %12s\n", "notes", "open ms", "stall ms", "save ms", "redraw ms",
              "stall ms", "scroll ms", "scroll stall", "memory +MB");
  for (int count : counts) {
    const Figures f = run(window, packs, *pack, count);
    std::printf("%8d %10.1f %10.1f %10.1f %10.1f %10.1f %12.1f %12.1f %12.1f\n", count, f.openMs, f.openStall, f.saveMs,
                f.redrawMs, f.saveStall, f.scrollMs, f.scrollStall, f.residentMb - none.residentMb);
    std::fflush(stdout);
    malloc_trim(0);
  }
  std::printf("(save: a note added, stored through the library and drawn; redraw: the part after the store;\n"
              " scroll: wheel-sized steps through the list, then 20 long jumps back;\n"
              " stall: the UI thread's longest gap between 2 ms ticks)\n");
  // Pending writes must end before the temporary folder goes away.
  packs.waitForPendingWrites(std::chrono::seconds(30));
  return 0;
}

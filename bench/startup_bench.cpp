// Start-up of the Kolvane program in a real window (xcb; an Xvfb display is started
// when none is set), beside a bare Qt window started the same way in the same run:
//   - first pixels: from starting the process to its first painted frame (the line
//     "first frame shown" the host writes once the app's first frame is painted and the
//     window shown; the bare window's first paint event);
//   - home grid with covers: to the line "home cards drawn", written once every card in
//     view has been drawn with its cover (libraries with packs only);
//   - resident memory then and a second later (the player library loads a while after
//     the cards are drawn, see the last figure).
// Libraries: empty, and 2,000 packs with 640 x 360 JPEG covers. PROGRAM names another
// build of the app to measure (build/bin/Kolvane beside this bench by default).
//   startup_bench [RUNS] [PROGRAM]
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include "bench_display.h"
#include "bench_library.h"
#include "core/json/json.h"

namespace {

constexpr char kBareWindow[] = "--bare-window";

// The baseline: a plain top-level widget of the app's window size, painted once.
class BareWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent *) override {
    QPainter(this).fillRect(rect(), QColor(0xD4, 0xD8, 0xDF));
    if (!said_) {
      said_ = true;
      std::fprintf(stderr, "first frame shown\n");
      std::fflush(stderr);
    }
  }

 private:
  bool said_ = false;
};

int runBareWindow(int argc, char **argv) {
  QApplication app(argc, argv);
  BareWindow window;
  window.resize(1280, 720);
  window.show();
  return app.exec();
}

// Resident and proportional set sizes of a process, in MB (0 when unknown).
std::pair<double, double> memoryOf(qint64 pid) {
  double rss = 0, pss = 0;
  QFile status(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
  if (status.open(QIODevice::ReadOnly)) {
    for (const QByteArray &line : status.readAll().split('\n')) {
      const QList<QByteArray> parts = line.simplified().split(' ');
      if (parts.size() < 2) continue;
      if (parts[0] == "Rss:") rss = parts[1].toDouble() / 1024.0;
      if (parts[0] == "Pss:") pss = parts[1].toDouble() / 1024.0;
    }
  }
  return {rss, pss};
}

// A home whose documents folder holds a library of `packs` packs.
void writeLibrary(const QTemporaryDir &home, int packs) {
  bench_library::writeLibrary(home.filePath(QStringLiteral("Documents/kolvane")), packs);
}

struct Run {
  double firstFrameMs = -1;
  double cardsMs = -1;
  double rssAtCards = 0, rssLater = 0, pssLater = 0, rssPlayerLoaded = 0;
};

// One run of `program`; `cards` waits for the home grid's cards too. One home for
// every run of a library, as a user has: the warm-up run fills its caches (fontconfig).
Run runOnce(const QString &program, const QStringList &arguments, const QTemporaryDir &home, bool cards) {
  Run run;
  QDir(home.path()).mkpath(QStringLiteral(".config"));
  QDir(home.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home.filePath(QStringLiteral("Documents")));
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  QElapsedTimer clock;
  clock.start();
  process.start(program, arguments);
  if (!process.waitForStarted(10000)) return run;
  // A build that does not say when its cards are drawn gets 5 s after its first frame.
  const auto done = [&] {
    return run.firstFrameMs >= 0 && (!cards || run.cardsMs >= 0 || clock.elapsed() > run.firstFrameMs + 5000);
  };
  while (!done() && clock.elapsed() < 30000) {
    if (!process.waitForReadyRead(50)) {
      if (process.state() == QProcess::NotRunning) break;
      continue;
    }
    output += process.readAll();
    const double now = double(clock.nsecsElapsed()) / 1e6;
    if (run.firstFrameMs < 0 && output.contains("first frame shown")) {
      run.firstFrameMs = now;
      run.rssAtCards = memoryOf(process.processId()).first;
    }
    if (cards && run.cardsMs < 0 && output.contains("home cards drawn")) {
      run.cardsMs = now;
      run.rssAtCards = memoryOf(process.processId()).first;
    }
  }
  if (done()) {
    QThread::msleep(1000);
    std::tie(run.rssLater, run.pssLater) = memoryOf(process.processId());
    if (cards) {
      // The player library has loaded by now (two seconds after the cards).
      QThread::msleep(2500);
      run.rssPlayerLoaded = memoryOf(process.processId()).first;
    }
  }
  process.kill();
  process.waitForFinished(10000);
  return run;
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Figures {
  std::vector<double> firstFrame, cards, rssAtCards, rssLater, pssLater, rssPlayerLoaded;
};

Figures measure(const QString &program, const QStringList &arguments, int packs, bool cards, int runs) {
  QTemporaryDir home;
  writeLibrary(home, packs);
  Figures f;
  runOnce(program, arguments, home, cards);  // warms the file and font caches; not counted
  for (int i = 0; i < runs; ++i) {
    const Run run = runOnce(program, arguments, home, cards);
    if (run.firstFrameMs < 0) {
      std::printf("startup_bench: a run of %d packs showed no first frame\n", packs);
      continue;
    }
    f.firstFrame.push_back(run.firstFrameMs);
    if (cards && run.cardsMs >= 0) f.cards.push_back(run.cardsMs);
    f.rssAtCards.push_back(run.rssAtCards);
    f.rssLater.push_back(run.rssLater);
    f.pssLater.push_back(run.pssLater);
    if (cards) f.rssPlayerLoaded.push_back(run.rssPlayerLoaded);
  }
  return f;
}

void line(const char *what, double value, double baseline, const char *unit) {
  std::printf("  %-44s %7.0f %s   baseline %5.0f %s   ratio %.2f\n", what, value, unit, baseline, unit,
              baseline > 0 ? value / baseline : 0.0);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::string(argv[1]) == kBareWindow) return runBareWindow(argc, argv);
  QProcess xvfb;
  bench_display::useRealWindow(xvfb, 93);
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
  const QString kolvane =
      argc > 2 ? QString::fromLocal8Bit(argv[2]) : QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Kolvane");
  const QString self = QCoreApplication::applicationFilePath();

  const Figures bare = measure(self, {QString::fromLatin1(kBareWindow)}, 0, false, runs);
  const Figures empty = measure(kolvane, {}, 0, false, runs);
  const Figures full = measure(kolvane, {}, 2000, true, runs);
  if (bare.firstFrame.empty()) {
    std::printf("startup_bench: the bare window showed no frame\n");
    return 0;
  }
  const double bareFrame = median(bare.firstFrame);
  const double bareRss = median(bare.rssLater);
  std::printf("startup_bench (%s, %s, median of %d runs; baseline: a bare 1280x720 Qt window, first pixels %.0f ms, RSS %.0f MB)\n",
              qEnvironmentVariable("QT_QPA_PLATFORM").toUtf8().constData(), kolvane.toUtf8().constData(), runs, bareFrame,
              bareRss);
  if (!empty.firstFrame.empty()) {
    std::printf("empty library:\n");
    line("start to first pixels", median(empty.firstFrame), bareFrame, "ms");
    line("resident memory one second later", median(empty.rssLater), bareRss, "MB");
  }
  if (!full.firstFrame.empty()) {
    std::printf("2,000 packs with covers:\n");
    line("start to first pixels", median(full.firstFrame), bareFrame, "ms");
    if (!full.cards.empty()) {
      line("start to home grid with covers (aim 200 ms)", median(full.cards), bareFrame, "ms");
      line("resident memory at the grid (aim 90 MB)", median(full.rssAtCards), bareRss, "MB");
    } else {
      std::printf("  (this build does not say when its cards are drawn)\n");
      line("resident memory at the first frame", median(full.rssAtCards), bareRss, "MB");
    }
    line("resident memory one second later", median(full.rssLater), bareRss, "MB");
    std::printf("  (proportional set size one second later: %.0f MB)\n", median(full.pssLater));
    line("resident memory once the player library loaded", median(full.rssPlayerLoaded), bareRss, "MB");
  }
  xvfb.terminate();
  xvfb.waitForFinished(5000);
  return 0;
}

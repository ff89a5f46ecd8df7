// Start-up of the Kolvane program with an empty library: the time from starting the
// process to its first painted frame (the line "first frame shown" that the host
// writes once the app's first frame is drawn and the window shown), and the memory the
// process holds then and a second later. Runs on the platform named by QT_QPA_PLATFORM
// (offscreen when unset; xcb needs a display).
//   startup_bench [RUNS]
#include <algorithm>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace {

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

struct Run {
  double firstFrameMs = -1;
  double rssAtFrame = 0, rssLater = 0, pssLater = 0;
};

// One home for every run, as a user has: the warm-up run fills its caches (fontconfig).
Run runOnce(const QString &program, const QTemporaryDir &home) {
  Run run;
  QDir(home.path()).mkpath(QStringLiteral("Documents/kolvane"));
  QDir(home.path()).mkpath(QStringLiteral(".config"));
  QDir(home.path()).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
  env.insert(QStringLiteral("XDG_DOCUMENTS_DIR"), home.filePath(QStringLiteral("Documents")));
  if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::MergedChannels);
  QByteArray output;
  QElapsedTimer clock;
  clock.start();
  process.start(program, {});
  if (!process.waitForStarted(10000)) return run;
  while (run.firstFrameMs < 0 && clock.elapsed() < 20000) {
    if (!process.waitForReadyRead(50)) {
      if (process.state() == QProcess::NotRunning) break;
      continue;
    }
    output += process.readAll();
    if (output.contains("first frame shown")) {
      run.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
      run.rssAtFrame = memoryOf(process.processId()).first;
    }
  }
  if (run.firstFrameMs >= 0) {
    QThread::msleep(1000);
    std::tie(run.rssLater, run.pssLater) = memoryOf(process.processId());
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

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
  const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/Kolvane");
  std::vector<double> frames, rssAtFrame, rssLater, pssLater;
  QTemporaryDir home;
  runOnce(program, home);  // warms the file and font caches; not counted
  for (int i = 0; i < runs; ++i) {
    const Run run = runOnce(program, home);
    if (run.firstFrameMs < 0) {
      std::printf("startup_bench: run %d showed no first frame\n", i + 1);
      continue;
    }
    frames.push_back(run.firstFrameMs);
    rssAtFrame.push_back(run.rssAtFrame);
    rssLater.push_back(run.rssLater);
    pssLater.push_back(run.pssLater);
  }
  if (frames.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(frames.begin(), frames.end());
  std::printf("startup_bench (%s, empty library, %zu runs): start to first painted frame median %.0f ms (min %.0f, max %.0f)\n",
              qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("offscreen")).toUtf8().constData(), frames.size(),
              median(frames), *lo, *hi);
  std::printf("startup_bench: memory at the first frame RSS %.0f MB; one second later RSS %.0f MB, PSS %.0f MB\n",
              median(rssAtFrame), median(rssLater), median(pssLater));
  return 0;
}

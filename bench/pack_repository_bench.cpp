// Figures for the pack repository: load time, peak memory and upsert of libraries of 2,000
// and 20,000 packs, and the copy throughput of importing a 1 GB video against cp of the
// same file.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoroTask>

#include "core/json/json.h"
#include "features/media_library/local_pack_repository.h"
#include "infrastructure/media/video_thumbnail_service.h"

#include "bench_library.h"

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The optional lets T do without a default constructor and stays empty if the task throws. `done`
// is set last on both paths, when the value or the error is already in place.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::optional<T> *value, std::exception_ptr *error, bool *done) {
  try {
    value->emplace(co_await task);
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::exception_ptr *error, bool *done) {
  try {
    co_await task;
  } catch (...) {
    *error = std::current_exception();
  }
  *done = true;
}

// Sleeps in the event loop until the task is done (the overload with a time limit would
// poll, and take a core from the workers being measured).
void spin(const bool &done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Runs a task to its end in the event loop and rethrows its failure.
template <typename T>
T run(QCoro::Task<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<T> value;
  // The coroutine writes to these locals through pointers, so run() must not return before `done`
  // is set.
  auto runner = capture<T>(std::move(task), &value, &error, &done);
  spin(done);
  // Checked before the value is taken, because after a failure the optional is empty and must not
  // be read.
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

// For a Task<void> both overloads match, and the compiler prefers this one because it is not a
// template.
void run(QCoro::Task<void> task) {
  bool done = false;
  std::exception_ptr error;
  auto runner = captureVoid(std::move(task), &error, &done);
  spin(done);
  if (error) std::rethrow_exception(error);
}

// A pack as a practised library holds it: sections, beats, marks, an angle.
Json packObject(const QString &root, int i) {
  const std::string id = "pack_" + std::to_string(1767000000000LL + i);
  Json sections = Json::array();
  for (int s = 0; s < 4; ++s) {
    // Sections last 7500 ms and start 8000 ms apart: section 1 runs from 8000 to 15500. The marks
    // below refer to the same four ids.
    sections.push_back({{"id", "slot_" + std::to_string(s)}, {"name", "第" + std::to_string(s) + "段"},
                     {"aMs", s * 8000}, {"bMs", s * 8000 + 7500}, {"speed", jsonReal(0.75)}});
  }
  Json marks = Json::array();
  for (int s = 0; s < 4; ++s) marks.push_back({{"slotId", "slot_" + std::to_string(s)}, {"speed", jsonReal(0.5)}, {"level", 1}});
  const std::string videos = (root + "/pack_videos/").toStdString();
  return {{"id", id},
          {"title", "舞段 " + std::to_string(i)},
          {"videoPath", videos + id + ".mp4"},
          {"createdAt", "2026-12-01T10:00:00.000"},
          {"updatedAt", "2026-12-02T10:00:00.000"},
          {"slots", sections},
          {"preparationSeconds", 3},
          {"lastSpeed", jsonReal(0.8)},
          {"lastPositionMs", 12345},
          {"lastLoopMode", "ab"},
          {"muted", false},
          {"mirrorDefault", true},
          {"lastSlotId", "slot_1"},
          {"compareOffsetSec", jsonReal(0.0)},
          {"compareListen", "left"},
          {"coverPath", (root + "/pack_covers/").toStdString() + id + ".jpg"},
          {"tags", Json::array({"本地"})},
          {"beats", {{"bpm", jsonReal(120.0)}, {"count1Ms", 480}, {"method", "tap"}}},
          {"angles", Json::array({{{"id", "angle_1"}, {"label", "侧面"}, {"videoPath", videos + id + "_angle_1.mp4"}}})},
          {"progressMarks", marks}};
}

// Creates an empty file, or empties an existing one, so that the paths named in the index exist on
// disk.
void touch(const QString &path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
}

// Resident memory of this process from /proc/self/status, in MB: the current size and its
// peak so far.
double statusMb(const char *key) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray &line : status.readAll().split('\n')) {
    // The key includes the colon and must open the line. "VmRSS:   123456 kB" leaves "123456"
    // after the cut, which is 120.6 MB. A file that can't be opened or a missing key gives -1.
    if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ')[0].toDouble() / 1024.0;
  }
  return -1;
}
double residentMb() { return statusMb("VmRSS:"); }
// The kernel keeps this peak for the life of the process, so an earlier, larger load would hide
// the one being measured.
double peakMb() { return statusMb("VmHWM:"); }
// Prints the growth of resident memory of one load of the library at `root`: its peak and
// what stays once loaded, in MB.
void measureLoadMemory(const QString &root) {
  // Hands free heap pages back to the system, so that the load can't reuse them unseen and the
  // growth comes out too small.
  malloc_trim(0);
  const double before = residentMb();
  LocalPackRepository repository(std::make_shared<bench_library::NoCovers>(), root);
  run(repository.load());
  // The repository is still alive here, so the second number is what a loaded library holds.
  // benchLibrary() reads this line back as two numbers parted by one space; both sides must change
  // together.
  std::printf("%.1f %.1f\n", peakMb() - before, residentMb() - before);
}

// Takes a copy, so the caller's order is kept. The list must not be empty; with an even count the
// upper of the two middle values is returned.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void benchLibrary(const QString &root, int count) {
  QDir().mkpath(root + "/pack_videos");
  QDir().mkpath(root + "/pack_covers");
  qint64 indexBytes = 0;
  {
    // The enclosing block ends before anything is timed: it frees the JSON and the text, and
    // closing the index file writes out what is still buffered.
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
      list.push_back(packObject(root, i));
      touch(QString::fromStdString(list.back()["videoPath"].get<std::string>()));
      touch(QString::fromStdString(list.back()["coverPath"].get<std::string>()));
    }
    const QByteArray text = dumpJsonBytes(list);
    indexBytes = text.size();
    QFile index(root + "/packs_index.json");
    index.open(QIODevice::WriteOnly);
    index.write(text);
  }
  malloc_trim(0);

  const int rounds = count > 5000 ? 3 : 7;
  std::vector<double> loads;
  for (int round = 0; round < rounds; ++round) {
    const auto start = Clock::now();
    // A new repository each round makes every load read the index again. The time is taken before
    // it is destroyed.
    LocalPackRepository repository(std::make_shared<bench_library::NoCovers>(), root);
    run(repository.load());
    loads.push_back(msSince(start));
  }
  // Memory in a fresh process, which has no freed memory of earlier loads to reuse.
  QProcess child;
  // Starts this same program with the argument "memory", which main() sends to
  // measureLoadMemory().
  child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("memory"), root});
  // No time limit, as the default of 30 s could cut off a slow load.
  child.waitForFinished(-1);
  const QList<QByteArray> memory = child.readAllStandardOutput().trimmed().split(' ');
  // value() gives an empty entry when the child printed too little, so the figure becomes 0
  // instead of an access past the end.
  const double peak = memory.value(0).toDouble(), loaded = memory.value(1).toDouble();

  LocalPackRepository repository(std::make_shared<bench_library::NoCovers>(), root);
  run(repository.load());
  std::vector<double> upserts;
  double firstUpsert = 0;
  for (int round = 0; round < 30; ++round) {
    DancePack::Changes changes;
    changes.lastPositionMs = round * 1000;
    // Steps of 37 spread the changes over the index: rounds 0, 1 and 29 take packs 0, 37 and 1073,
    // and no pack comes twice in 30 rounds. The copy is made before the clock starts.
    const DancePack changed = repository.packs()[round * 37 % count].copyWith(changes);
    const auto start = Clock::now();
    run(repository.upsert(changed));
    // The first upsert after a load is reported on its own, which leaves 29 values for the median.
    if (round == 0) {
      firstUpsert = msSince(start);
    } else {
      upserts.push_back(msSince(start));
    }
  }
  const double mb = indexBytes / 1e6;
  std::printf("library of %d packs, index %.2f MB\n", count, mb);
  std::printf("  load:   median %.1f ms, best %.1f ms, worst %.1f ms (%d runs)\n", median(loads),
              *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()), rounds);
  std::printf("  memory: resident peak +%.1f MB during load (%.1fx the index), +%.1f MB once loaded\n", peak,
              peak / mb, loaded);
  std::printf("  upsert: first after load %.1f ms; then median %.1f ms, worst %.1f ms (29 runs, each to disk with fsync)\n",
              firstUpsert, median(upserts), *std::max_element(upserts.begin(), upserts.end()));
}

double runCommandMs(const QString &program, const QStringList &arguments) {
  const auto start = Clock::now();
  QProcess::execute(program, arguments);
  return msSince(start);
}

void benchImport(const QString &work) {
  const QString source = work + "/source.mp4";
  {
    QFile f(source);
    f.open(QIODevice::WriteOnly);
    QByteArray block(8 << 20, '\0');
    quint32 state = 2024;
    for (char &c : block) {
      // Fills the block with pseudo-random bytes, so that a file system can't shrink it as it
      // could a run of zeros. The unsigned state wraps around by design, and its top byte is the
      // one used.
      state = state * 1664525u + 1013904223u;
      c = char(state >> 24);
    }
    for (int i = 0; i < 128; ++i) f.write(block);  // 1 GiB
  }
  const double gib = QFileInfo(source).size() / double(1 << 30);
  const double mib = QFileInfo(source).size() / double(1 << 20);
  // Writes the source out to disk first, so that its pending writes don't slow the first timed
  // copy. The syncs after each removal do the same for the next measurement.
  QProcess::execute("sync", {});
  std::vector<double> cps, cpSyncs, imports;
  const QString root = work + "/kolvane";
  LocalPackRepository repository(std::make_shared<bench_library::NoCovers>(), root);
  run(repository.load());
  for (int round = 0; round < 3; ++round) {
    const QString copy = work + "/cp_copy.mp4";
    cps.push_back(runCommandMs("cp", {source, copy}));
    QFile::remove(copy);
    QProcess::execute("sync", {});
    const auto start = Clock::now();
    QProcess::execute("cp", {source, copy});
    // Given a path, sync flushes that file. This makes the pair a closer match for importVideo,
    // which also waits for the disk, than cp alone.
    QProcess::execute("sync", {copy});
    cpSyncs.push_back(msSince(start));
    QFile::remove(copy);
    QProcess::execute("sync", {});

    const auto importStart = Clock::now();
    const DancePack pack = run(repository.importVideo(source, "bench"));
    imports.push_back(msSince(importStart));
    // Outside the timed part; it removes the imported pack so that the next round starts from the
    // same library.
    run(repository.deletePack(pack.id()));
    QProcess::execute("sync", {});
  }
  // Other load on the machine can make a run slower but hardly faster, so the shortest time is the
  // steadiest one to compare.
  auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  const double cp = best(cps), cpSync = best(cpSyncs), import = best(imports);
  std::printf("import of a %.2f GiB video (best of 3, same run)\n", gib);
  std::printf("  cp:              %7.0f ms  %6.0f MiB/s\n", cp, mib / (cp / 1000));
  std::printf("  cp + sync file:  %7.0f ms  %6.0f MiB/s\n", cpSync, mib / (cpSync / 1000));
  std::printf("  importVideo:     %7.0f ms  %6.0f MiB/s  (copy to .partial, fsync, rename, index write)\n", import,
              mib / (import / 1000));
  // Throughput is the inverse of time, so the times are divided the other way round: cp in 400 ms
  // and an import in 500 ms give 80%.
  std::printf("  importVideo / cp throughput: %.0f%%; against cp + sync: %.0f%%\n", 100 * cp / import,
              100 * cpSync / import);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir work;  // the system temporary folder; the 1 GiB files go away with it
  // "library" or "import" runs one part; no argument runs both.
  const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  // The path for the child process started by benchLibrary(). It returns before any benchmark, so
  // the child can't start further children.
  if (only == "memory" && argc > 2) {
    measureLoadMemory(QString::fromLocal8Bit(argv[2]));
    return 0;
  }
  if (only.isEmpty() || only == "library") {
    // Each size gets its own folder, library2000 or library20000, so the second index and its
    // files don't mix with the first.
    for (int count : {2000, 20000}) benchLibrary(work.filePath(QStringLiteral("library%1/kolvane").arg(count)), count);
  }
  if (only.isEmpty() || only == "import") benchImport(work.path());
  return 0;
}

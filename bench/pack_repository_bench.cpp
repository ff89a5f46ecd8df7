// Figures for the pack repository: load and upsert of a 2,000-pack library, and the copy
// throughput of importing a 1 GB video against cp of the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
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

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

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

void spin(const bool &done) {
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
}

// Runs a task to its end in the event loop and rethrows its failure.
template <typename T>
T run(QCoro::Task<T> task) {
  bool done = false;
  std::exception_ptr error;
  std::optional<T> value;
  auto runner = capture<T>(std::move(task), &value, &error, &done);
  spin(done);
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

void run(QCoro::Task<void> task) {
  bool done = false;
  std::exception_ptr error;
  auto runner = captureVoid(std::move(task), &error, &done);
  spin(done);
  if (error) std::rethrow_exception(error);
}

class NoCovers : public VideoThumbnailService {
 public:
  QCoro::Task<std::optional<QString>> generate(QString, QString, QString) override { co_return std::nullopt; }
  QCoro::Task<QString> coversDir(QString root) override { co_return root + "/pack_covers"; }
  QCoro::Task<void> deleteCover(std::optional<QString>) override { co_return; }
};

// A pack as a practised library holds it: sections, beats, marks, an angle.
Json packObject(const QString &root, int i) {
  const std::string id = "pack_" + std::to_string(1767000000000LL + i);
  Json sections = Json::array();
  for (int s = 0; s < 4; ++s) {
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

void touch(const QString &path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
}

void benchLibrary(const QString &root) {
  QDir().mkpath(root + "/pack_videos");
  QDir().mkpath(root + "/pack_covers");
  Json list = Json::array();
  for (int i = 0; i < 2000; ++i) {
    list.push_back(packObject(root, i));
    touch(QString::fromStdString(list.back()["videoPath"].get<std::string>()));
    touch(QString::fromStdString(list.back()["coverPath"].get<std::string>()));
  }
  const QByteArray text = dumpJsonBytes(list);
  QFile index(root + "/packs_index.json");
  index.open(QIODevice::WriteOnly);
  index.write(text);
  index.close();

  std::vector<double> loads, upserts;
  for (int round = 0; round < 5; ++round) {
    LocalPackRepository repository(std::make_shared<NoCovers>(), root);
    const auto start = Clock::now();
    run(repository.load());
    loads.push_back(msSince(start));
  }
  LocalPackRepository repository(std::make_shared<NoCovers>(), root);
  run(repository.load());
  for (int round = 0; round < 30; ++round) {
    DancePack::Changes changes;
    changes.lastPositionMs = round * 1000;
    const DancePack changed = repository.packs()[round * 37 % 2000].copyWith(changes);
    const auto start = Clock::now();
    run(repository.upsert(changed));
    upserts.push_back(msSince(start));
  }
  std::sort(loads.begin(), loads.end());
  std::sort(upserts.begin(), upserts.end());
  std::printf("library of 2000 packs, index %.2f MB\n", text.size() / 1e6);
  std::printf("  load:   median %.1f ms, best %.1f ms, worst %.1f ms (5 runs)\n", loads[loads.size() / 2],
              loads.front(), loads.back());
  std::printf("  upsert: median %.1f ms, best %.1f ms, worst %.1f ms (30 runs, each to disk with fsync)\n",
              upserts[upserts.size() / 2], upserts.front(), upserts.back());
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
      state = state * 1664525u + 1013904223u;
      c = char(state >> 24);
    }
    for (int i = 0; i < 128; ++i) f.write(block);  // 1 GiB
  }
  const double gib = QFileInfo(source).size() / double(1 << 30);
  const double mib = QFileInfo(source).size() / double(1 << 20);
  QProcess::execute("sync", {});
  std::vector<double> cps, cpSyncs, imports;
  const QString root = work + "/kolvane";
  LocalPackRepository repository(std::make_shared<NoCovers>(), root);
  run(repository.load());
  for (int round = 0; round < 3; ++round) {
    const QString copy = work + "/cp_copy.mp4";
    cps.push_back(runCommandMs("cp", {source, copy}));
    QFile::remove(copy);
    QProcess::execute("sync", {});
    const auto start = Clock::now();
    QProcess::execute("cp", {source, copy});
    QProcess::execute("sync", {copy});
    cpSyncs.push_back(msSince(start));
    QFile::remove(copy);
    QProcess::execute("sync", {});

    const auto importStart = Clock::now();
    const DancePack pack = run(repository.importVideo(source, "bench"));
    imports.push_back(msSince(importStart));
    run(repository.deletePack(pack.id()));
    QProcess::execute("sync", {});
  }
  auto best = [](std::vector<double> v) { return *std::min_element(v.begin(), v.end()); };
  const double cp = best(cps), cpSync = best(cpSyncs), import = best(imports);
  std::printf("import of a %.2f GiB video (best of 3, same run)\n", gib);
  std::printf("  cp:              %7.0f ms  %6.0f MiB/s\n", cp, mib / (cp / 1000));
  std::printf("  cp + sync file:  %7.0f ms  %6.0f MiB/s\n", cpSync, mib / (cpSync / 1000));
  std::printf("  importVideo:     %7.0f ms  %6.0f MiB/s  (copy to .partial, fsync, rename, index write)\n", import,
              mib / (import / 1000));
  std::printf("  importVideo / cp throughput: %.0f%%; against cp + sync: %.0f%%\n", 100 * cp / import,
              100 * cpSync / import);
}

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir work;  // the system temporary folder; the 1 GiB files go away with it
  benchLibrary(work.filePath("library/kolvane"));
  benchImport(work.path());
  return 0;
}

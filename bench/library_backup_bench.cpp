// Export and restore of a generated 2 GiB library (16 videos of 128 MiB, 16 covers),
// against `cat` reading and writing the same bytes in the same run. The files are in the
// page cache for every run, so the figures compare the copy loops and the flushes.
// Ratios are throughput ratios: cat's time over ours (1.0 = as fast as cat).
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoroTask>

#include "core/json/json.h"
#include "features/library_backup/backup_work_folder.h"
#include "features/library_backup/library_backup_service.h"
#include "infrastructure/channels/method_channel.h"
#include "infrastructure/storage/local_file_bridge.h"

namespace {

constexpr int kVideos = 16;
constexpr qint64 kVideoBytes = qint64(128) << 20;

template <typename T>
T run(QCoro::Task<T> task) {
  std::optional<T> value;
  std::exception_ptr error;
  bool done = false;
  auto wrapper = [&]() -> QCoro::Task<void> {
    try {
      value.emplace(co_await std::move(task));
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  };
  QCoro::Task<void> running = wrapper();
  while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
  if (error) std::rethrow_exception(error);
  return std::move(*value);
}

bool writeMedia(const QString &path, qint64 size, quint64 seed) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  std::vector<quint64> block((4 << 20) / sizeof(quint64));
  quint64 x = 0x9E3779B97F4A7C15ull ^ seed;
  for (qint64 written = 0; written < size; written += qint64(block.size() * sizeof(quint64))) {
    for (auto &word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    const qint64 n = std::min<qint64>(size - written, qint64(block.size() * sizeof(quint64)));
    if (file.write(reinterpret_cast<const char *>(block.data()), n) != n) return false;
  }
  return true;
}

qint64 timeMs(const std::function<void()> &fn) {
  QElapsedTimer clock;
  clock.start();
  fn();
  return clock.elapsed();
}

// cat of the files into one output, optionally followed by an fsync of it (`sync FILE`).
qint64 catMs(const QStringList &files, const QString &out, bool flush) {
  QStringList quoted;
  for (const QString &f : files) quoted << "'" + f + "'";
  QString command = "cat " + quoted.join(' ') + " > '" + out + "'";
  if (flush) command += " && sync '" + out + "'";
  const qint64 ms = timeMs([&] { QProcess::execute("sh", {"-c", command}); });
  QFile::remove(out);
  return ms;
}

// cat of the files into one output, then cp of that output to a second place (with
// `sync` of both when flushing), as a shell would do the screen's road.
qint64 catCpMs(const QStringList &files, const QString &out, const QString &copy, bool flush) {
  QStringList quoted;
  for (const QString &f : files) quoted << "'" + f + "'";
  QString command = "cat " + quoted.join(' ') + " > '" + out + "'";
  if (flush) command += " && sync '" + out + "'";
  command += " && cp '" + out + "' '" + copy + "'";
  if (flush) command += " && sync '" + copy + "'";
  const qint64 ms = timeMs([&] { QProcess::execute("sh", {"-c", command}); });
  QFile::remove(out);
  QFile::remove(copy);
  return ms;
}

double gbps(qint64 bytes, qint64 ms) { return ms > 0 ? double(bytes) / 1e6 / double(ms) : 0; }

}  // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir(QDir::tempPath() + "/kolvane-backup-bench-XXXXXX");
  const QString root = dir.filePath("kolvane");
  QStringList files;
  Json packs = Json::array();
  for (int i = 0; i < kVideos; ++i) {
    const QString video = QString("%1/pack_videos/pack_%2.mp4").arg(root).arg(1000 + i);
    const QString cover = QString("%1/pack_covers/pack_%2.jpg").arg(root).arg(1000 + i);
    if (!writeMedia(video, kVideoBytes, quint64(i)) || !writeMedia(cover, 64 << 10, quint64(100 + i))) {
      std::fprintf(stderr, "cannot write the library\n");
      return 0;
    }
    files << video << cover;
    Json pack = Json::object();
    pack["id"] = "pack_" + std::to_string(1000 + i);
    pack["title"] = "舞段";
    pack["videoPath"] = video.toStdString();
    pack["coverPath"] = cover.toStdString();
    packs.push_back(pack);
  }
  {
    QFile index(root + "/packs_index.json");
    index.open(QIODevice::WriteOnly);
    index.write(dumpJsonBytes(packs));
  }
  qint64 libraryBytes = 0;
  for (const QString &f : files) libraryBytes += QFileInfo(f).size();
  files.sort();

  LibraryBackupService service(root);
  const QString archive = dir.filePath("library.kolvanebackup");
  const qint64 catWarm = catMs(files, dir.filePath("cat.out"), false);
  const qint64 catPlain = std::min(catWarm, catMs(files, dir.filePath("cat.out"), false));
  const qint64 catSynced = catMs(files, dir.filePath("cat.out"), true);
  QElapsedTimer phaseClock;
  QStringList phases;
  service.setStepHook([&](const QString &step) {
    phases << QString("%1 %2 ms").arg(step.mid(7)).arg(phaseClock.elapsed());
  });
  phaseClock.start();
  const qint64 exportMs = timeMs([&] { run(service.exportTo(archive)); });
  service.setStepHook({});
  const qint64 archiveBytes = QFileInfo(archive).size();

  // The backup page's whole road: the archive built in a private folder beside the library,
  // then copied to the place the user chose.
  const QString chosen = dir.filePath("Desktop/saved.kolvanebackup");
  QDir().mkpath(QFileInfo(chosen).path());
  BinaryMessenger messenger;
  const LocalFileBridge bridge(&messenger, root);
  const qint64 catCpPlain = catCpMs(files, dir.filePath("cat.out"), dir.filePath("Desktop/cp.out"), false);
  const qint64 catCpSynced = catCpMs(files, dir.filePath("cat.out"), dir.filePath("Desktop/cp.out"), true);
  // The road as the page runs it when the chosen place is on the library's volume: the
  // built archive is moved there. And the same road with the copy it takes to another
  // volume (run here on one volume, so the copy's cost is what shows).
  const auto road = [&](bool copy, qint64 *builtMs) {
    QElapsedTimer clock;
    clock.start();
    const QString work = makeBackupWorkFolder(root);
    const BackupExportResult built = run(service.exportTo(work + "/Kolvane-bench.kolvanebackup"));
    *builtMs = clock.elapsed();
    run([&]() -> QCoro::Task<bool> {
      if (copy) {
        co_await bridge.copyExport(built.file, chosen);
        co_return true;
      }
      co_return co_await bridge.moveExport(built.file, chosen);
    }());
    const qint64 ms = clock.elapsed();
    removeBackupWorkFolder(work);
    QFile::remove(chosen);
    return ms;
  };
  qint64 roadBuiltMs = 0;
  qint64 copyBuiltMs = 0;
  const qint64 roadMs = road(false, &roadBuiltMs);
  const qint64 copyRoadMs = road(true, &copyBuiltMs);

  const qint64 catArchive = catMs({archive}, dir.filePath("cat.out"), false);
  const qint64 catArchiveSynced = catMs({archive}, dir.filePath("cat.out"), true);
  LibraryBackupService fresh(dir.filePath("restored/kolvane"));
  const qint64 restoreMs = timeMs([&] { run(fresh.restore(archive)); });
  QDir(dir.filePath("restored")).removeRecursively();
  // Into the library it came from: every file reused (hashed, cloned into the stage).
  const qint64 reuseMs = timeMs([&] { run(service.restore(archive)); });

  std::printf("library backup bench: %d files, %.2f GB library, %.2f GB archive\n", int(files.size()),
              double(libraryBytes) / 1e9, double(archiveBytes) / 1e9);
  std::printf("  cat of the media files:            %6lld ms  %5.2f GB/s\n", (long long)catPlain, gbps(libraryBytes, catPlain));
  std::printf("  cat of the media files + fsync:    %6lld ms  %5.2f GB/s\n", (long long)catSynced, gbps(libraryBytes, catSynced));
  std::printf("  export (digests, copy, fsync):     %6lld ms  %5.2f GB/s  ratio %.2f (vs cat), %.2f (vs cat+fsync)\n",
              (long long)exportMs, gbps(archiveBytes, exportMs), double(catPlain) / double(exportMs),
              double(catSynced) / double(exportMs));
  std::printf("    export steps done at: %s\n", qPrintable(phases.join(", ")));
  std::printf("  cat + cp of the media files:       %6lld ms\n", (long long)catCpPlain);
  std::printf("  cat + cp, each fsynced:            %6lld ms\n", (long long)catCpSynced);
  std::printf("  page road, same volume (export, move): %6lld ms  (built after %lld ms)  ratio %.2f (vs cat+cp), %.2f (vs fsynced)\n",
              (long long)roadMs, (long long)roadBuiltMs, double(catCpPlain) / double(roadMs),
              double(catCpSynced) / double(roadMs));
  std::printf("  page road with a copy (export, copy):  %6lld ms  (built after %lld ms)  ratio %.2f (vs cat+cp), %.2f (vs fsynced)\n",
              (long long)copyRoadMs, (long long)copyBuiltMs, double(catCpPlain) / double(copyRoadMs),
              double(catCpSynced) / double(copyRoadMs));
  std::printf("  cat of the archive:                %6lld ms  %5.2f GB/s\n", (long long)catArchive, gbps(archiveBytes, catArchive));
  std::printf("  cat of the archive + fsync:        %6lld ms  %5.2f GB/s\n", (long long)catArchiveSynced,
              gbps(archiveBytes, catArchiveSynced));
  std::printf("  restore into a missing library:    %6lld ms  %5.2f GB/s  ratio %.2f (vs cat), %.2f (vs cat+fsync)\n",
              (long long)restoreMs, gbps(archiveBytes, restoreMs), double(catArchive) / double(restoreMs),
              double(catArchiveSynced) / double(restoreMs));
  std::printf("  restore into its own library:      %6lld ms  (every file reused: hashed twice, cloned, hashed in the stage)\n",
              (long long)reuseMs);
  return 0;
}

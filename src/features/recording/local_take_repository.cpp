#include "features/recording/local_take_repository.h"

#include <algorithm>
#include <cerrno>
#include <exception>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPromise>

#include "core/json/json.h"
#include "core/state_error.h"
#include "features/recording/practice_take_dto.h"
#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"
#include "infrastructure/storage/library_write_gate.h"
#include "infrastructure/storage/owned_media_path.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

const char *const kMissingRecording = "录像文件不存在或为空";
const char *const kJournalSuffix = ".json";
const char *const kPendingSuffix = ".pending";

QString indexPath(const QString &root) {
  return QDir(root).filePath(LocalTakeRepository::indexFileName());
}
QString videosFolder(const QString &root) {
  return QDir(root).filePath(LocalTakeRepository::videosFolderName());
}
QString journalsFolder(const QString &root) {
  return QDir(root).filePath(LocalTakeRepository::journalsFolderName());
}
QString videoPathFor(const QString &root, const QString &takeId) {
  return QDir(videosFolder(root)).filePath(takeId + QStringLiteral(".mp4"));
}
QString journalPathFor(const QString &root, const QString &takeId) {
  return QDir(journalsFolder(root)).filePath(takeId + QLatin1String(kJournalSuffix));
}

// A regular file with at least one byte.
bool isUsableFile(const QString &path) {
  if (!isRegularFile(path)) return false;
  return QFileInfo(path).size() > 0;
}

// Strictly inside R/follow_recordings (the folder itself does not count).
bool isOwnedVideo(const QString &path, const QString &root) {
  const QString folder = videosFolder(root);
  return isPathInsideFolder(path, folder) && !isPathInsideFolder(folder, path);
}

// The change is stored once the index is written; a file that then cannot go is only logged.
void removeAfterIndexWrite(const QString &path) {
  if (removeFileQuietly(path)) return;
  const int error = errno;
  qDebug() << "Cannot remove file after the takes index was written:" << path << "errno" << error;
}

PracticeTake withResolvedPaths(const PracticeTake &take, const QString &root) {
  PracticeTake::Changes changes;
  changes.videoPath = resolveOwnedMediaPath(take.videoPath(), root);
  changes.referencePath = resolveOwnedMediaPath(take.referencePath(), root);
  return take.copyWith(changes);
}

// Blocking: the take list of the index, media paths mapped into this root.
std::vector<PracticeTake> readIndexBlocking(const QString &root) {
  const QString file = indexPath(root);
  if (!QFileInfo::exists(file)) return {};
  const Json doc = parseJson(readFileBytes(file));
  if (!doc.is_array()) throw JsonReadError("Invalid takes index");
  std::vector<PracticeTake> takes;
  takes.reserve(doc.size());
  for (const Json &row : doc) {
    takes.push_back(withResolvedPaths(PracticeTakeDto::decode(row), root));
  }
  return takes;
}

struct RecoveryScan {
  std::vector<PracticeTake> takes;
  QStringList finishedJournals;
};

// Blocking: finishes the copy of one journal's take when a usable file exists. Returns
// false when the journal has to stay.
bool completeJournal(const QString &journal, const QString &root, std::vector<PracticeTake> &takes) {
  const Json doc = parseJson(readFileBytes(journal));
  if (!doc.is_object()) throw JsonReadError("Invalid take journal: " + journal.toStdString());
  const PracticeTake recorded = PracticeTakeDto::decode(doc);
  const QString target = videoPathFor(root, recorded.id());

  if (!isUsableFile(target)) {
    QStringList candidates{recorded.videoPath()};
    const auto source = doc.find("pendingSourcePath");
    if (source != doc.end() && source->is_string()) {
      const QString pending = fromUtf8Strict(source->get_ref<const std::string &>());
      if (!candidates.contains(pending)) candidates.append(pending);
    }
    const QString absoluteTarget = cleanAbsolutePath(target);
    for (const QString &candidate : candidates) {
      if (candidate.isEmpty() || cleanAbsolutePath(candidate) == absoluteTarget) continue;
      if (!isUsableFile(candidate)) continue;
      // A copy that fails (a full disk) keeps the journal for the next operation and must not
      // stop this one: the user may be deleting takes to make room.
      try {
        ensureFolder(videosFolder(root));
        copyFileDurably(candidate, target);
      } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Take journal left for a later try: ") + journal +
                                  QStringLiteral(": ") + QString::fromUtf8(e.what());
      }
      break;
    }
  }
  if (!isUsableFile(target)) return false;

  auto stored = std::find_if(takes.begin(), takes.end(),
                             [&](const PracticeTake &t) { return t.id() == recorded.id(); });
  if (stored != takes.end()) {
    PracticeTake::Changes fix;
    fix.videoPath = target;
    fix.referencePath = resolveOwnedMediaPath(stored->referencePath(), root);
    *stored = stored->copyWith(fix);
  } else {
    PracticeTake::Changes fix;
    fix.videoPath = target;
    fix.referencePath = resolveOwnedMediaPath(recorded.referencePath(), root);
    takes.push_back(recorded.copyWith(fix));
  }
  return true;
}

// Blocking: creates the root, reads the index and completes every journal it can.
RecoveryScan scanBlocking(const QString &root) {
  ensureFolder(root);
  RecoveryScan scan;
  scan.takes = readIndexBlocking(root);
  const QDir journals(journalsFolder(root));
  if (!journals.exists()) return scan;
  const QStringList names = journals.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QString &name : names) {
    const QString path = journals.filePath(name);
    if (name.endsWith(QLatin1String(kJournalSuffix) + QLatin1String(kPendingSuffix))) {
      // A journal write that never reached its rename: the save stopped before its copy
      // began, so there is nothing to finish. Left in place it would only block a restore.
      if (!removeFileQuietly(path)) qDebug() << "Cannot remove unfinished take journal" << path;
      continue;
    }
    if (!name.endsWith(QLatin1String(kJournalSuffix))) continue;
    if (completeJournal(path, root, scan.takes)) scan.finishedJournals.append(path);
  }
  return scan;
}

// Blocking: the journal goes to disk in full or not at all.
void writeJournalBlocking(const QString &journal, const QByteArray &text) {
  const QString pending = journal + QLatin1String(kPendingSuffix);
  try {
    writeFileSynced(pending, text);
    renameReplacing(pending, journal);
  } catch (...) {
    removeFileQuietly(pending);
    throw;
  }
  syncFolder(QFileInfo(journal).absolutePath());
}

Json encodeAll(const std::vector<PracticeTake> &takes) {
  Json rows = Json::array();
  for (const PracticeTake &take : takes) rows.push_back(PracticeTakeDto::encode(take));
  return rows;
}

// Marks an operation finished for the operations queued behind it, however it ends.
struct FinishOnExit {
  std::shared_ptr<QPromise<void>> promise;
  ~FinishOnExit() { promise->finish(); }
};

// Every operation may create the root (its recovery does), so the whole operation holds a
// pass of the library's write gate: none runs while a restore swaps the library's folders.
template <typename T>
QCoro::Task<T> runAfter(QFuture<void> before, std::shared_ptr<QPromise<void>> done, QString root,
                        std::function<QCoro::Task<T>()> operation) {
  FinishOnExit finish{done};
  co_await before;
  LibraryWriteGate::EnterAwaiter entering = LibraryWriteGate::forRoot(root).enter();
  const LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<T> task = operation();
  if constexpr (std::is_void_v<T>) {
    co_await task;
  } else {
    co_return co_await task;
  }
}

}  // namespace

LocalTakeRepository::LocalTakeRepository(QString root) : tail_(QtFuture::makeReadyFuture()) {
  if (!root.isEmpty()) root_ = std::move(root);
}

QString LocalTakeRepository::rootPath() {
  if (!root_) root_ = defaultLibraryRoot();
  return *root_;
}

template <typename T>
QCoro::Task<T> LocalTakeRepository::serialized(std::function<QCoro::Task<T>()> operation) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> before = tail_;
  // The tail only says "finished"; the operation's result and error go to its caller alone.
  tail_ = done->future();
  return runAfter<T>(std::move(before), std::move(done), rootPath(), std::move(operation));
}

bool LocalTakeRepository::waitForPendingWork(std::chrono::milliseconds bound) {
  QElapsedTimer clock;
  clock.start();
  while (!tail_.isFinished() && clock.elapsed() < bound.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return tail_.isFinished();
}

QCoro::Task<std::vector<PracticeTake>> LocalTakeRepository::recover(QString root) {
  auto scanJob = [root] { return scanBlocking(root); };
  QCoro::Task<RecoveryScan> scanning = runOnWorker(std::move(scanJob));
  RecoveryScan scan = co_await scanning;
  if (!scan.finishedJournals.isEmpty()) {
    QCoro::Task<void> writing = writeIndex(root, scan.takes);
    co_await writing;
    auto removeJob = [journals = scan.finishedJournals] {
      for (const QString &journal : journals) {
        if (!removeFileQuietly(journal)) qDebug() << "Cannot remove finished take journal" << journal;
      }
    };
    QCoro::Task<void> removing = runOnWorker(std::move(removeJob));
    co_await removing;
  }
  co_return std::move(scan.takes);
}

QCoro::Task<void> LocalTakeRepository::writeIndex(QString root, std::vector<PracticeTake> takes) {
  const Json rows = encodeAll(takes);
  const QString file = indexPath(root);
  QCoro::Task<void> writing = store_.write(file, rows);
  co_await writing;
}

QCoro::Task<PracticeTake> LocalTakeRepository::save(PracticeTake take) {
  return serialized<PracticeTake>([this, take] { return saveNow(take); });
}

QCoro::Task<PracticeTake> LocalTakeRepository::saveNow(PracticeTake take) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  for (const PracticeTake &stored : takes) {
    if (stored.id() == take.id()) co_return stored;
  }

  const QString source = take.videoPath();
  const QString target = videoPathFor(root, take.id());
  const QString journal = journalPathFor(root, take.id());
  PracticeTake::Changes moved;
  moved.videoPath = target;
  const PracticeTake stored = take.copyWith(moved);
  Json row = PracticeTakeDto::encode(stored);
  row["pendingSourcePath"] = jsonText(source);
  const QByteArray journalText = dumpJsonBytes(row);

  auto copyJob = [root, source, target, journal, journalText] {
    if (!isUsableFile(source)) {
      throw FileSystemError(QString::fromUtf8(kMissingRecording), source, 0);
    }
    ensureFolder(videosFolder(root));
    ensureFolder(journalsFolder(root));
    writeJournalBlocking(journal, journalText);
    if (cleanAbsolutePath(source) != cleanAbsolutePath(target)) {
      copyFileDurably(source, target);
    }
  };
  QCoro::Task<void> copying = runOnWorker(std::move(copyJob));
  co_await copying;

  takes.push_back(stored);
  QCoro::Task<void> writing = writeIndex(root, std::move(takes));
  co_await writing;

  auto removeJob = [journal] { removeAfterIndexWrite(journal); };
  QCoro::Task<void> removing = runOnWorker(std::move(removeJob));
  co_await removing;
  co_return stored;
}

QCoro::Task<PracticeTake> LocalTakeRepository::update(PracticeTake take) {
  return serialized<PracticeTake>([this, take] { return updateNow(take); });
}

QCoro::Task<PracticeTake> LocalTakeRepository::updateNow(PracticeTake take) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  auto stored = std::find_if(takes.begin(), takes.end(), [&](const PracticeTake &t) { return t.id() == take.id(); });
  if (stored == takes.end()) throw StateError(QStringLiteral("找不到录像：") + take.id());
  *stored = take;
  QCoro::Task<void> writing = writeIndex(root, std::move(takes));
  co_await writing;
  co_return take;
}

QCoro::Task<PracticeTake> LocalTakeRepository::updateWith(QString takeId, TakeChange change) {
  return serialized<PracticeTake>([this, takeId, change] { return updateWithNow(takeId, change); });
}

QCoro::Task<PracticeTake> LocalTakeRepository::updateWithNow(QString takeId, TakeChange change) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  auto stored = std::find_if(takes.begin(), takes.end(), [&](const PracticeTake &t) { return t.id() == takeId; });
  if (stored == takes.end()) throw StateError(QStringLiteral("找不到录像：") + takeId);
  const PracticeTake changed = change(*stored);
  if (changed.id() != takeId) throw StateError(QStringLiteral("找不到录像：") + changed.id());
  *stored = changed;
  QCoro::Task<void> writing = writeIndex(root, std::move(takes));
  co_await writing;
  co_return changed;
}

QCoro::Task<std::vector<PracticeTake>> LocalTakeRepository::listForPack(QString packId) {
  return serialized<std::vector<PracticeTake>>([this, packId] { return listNow(packId); });
}

QCoro::Task<std::vector<PracticeTake>> LocalTakeRepository::listNow(QString packId) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  std::vector<PracticeTake> ofPack;
  for (PracticeTake &take : takes) {
    if (take.packId() == packId) ofPack.push_back(std::move(take));
  }
  std::stable_sort(ofPack.begin(), ofPack.end(),
                   [](const PracticeTake &a, const PracticeTake &b) { return a.createdAt() > b.createdAt(); });
  co_return ofPack;
}

QCoro::Task<void> LocalTakeRepository::deleteTake(QString takeId) {
  return serialized<void>([this, takeId] { return deleteNow(takeId); });
}

QCoro::Task<void> LocalTakeRepository::deleteNow(QString takeId) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  std::vector<PracticeTake> kept;
  std::optional<QString> removedVideo;
  for (PracticeTake &take : takes) {
    if (take.id() == takeId) {
      removedVideo = take.videoPath();
    } else {
      kept.push_back(std::move(take));
    }
  }
  if (!removedVideo) co_return;
  QCoro::Task<void> writing = writeIndex(root, std::move(kept));
  co_await writing;
  auto removeJob = [root, video = *removedVideo] {
    if (isOwnedVideo(video, root) && isRegularFile(video)) removeAfterIndexWrite(video);
  };
  QCoro::Task<void> removing = runOnWorker(std::move(removeJob));
  co_await removing;
}

QCoro::Task<void> LocalTakeRepository::deleteForPack(QString packId, bool deleteVideos) {
  return serialized<void>([this, packId, deleteVideos] { return deleteForPackNow(packId, deleteVideos); });
}

QCoro::Task<void> LocalTakeRepository::deleteForPackNow(QString packId, bool deleteVideos) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  std::vector<PracticeTake> kept;
  QStringList removedVideos;
  for (PracticeTake &take : takes) {
    if (take.packId() == packId) {
      removedVideos.append(take.videoPath());
    } else {
      kept.push_back(std::move(take));
    }
  }
  QCoro::Task<void> writing = writeIndex(root, std::move(kept));
  co_await writing;
  if (!deleteVideos || removedVideos.isEmpty()) co_return;
  auto removeJob = [root, removedVideos] {
    for (const QString &video : removedVideos) {
      if (isOwnedVideo(video, root) && isRegularFile(video)) removeAfterIndexWrite(video);
    }
  };
  QCoro::Task<void> removing = runOnWorker(std::move(removeJob));
  co_await removing;
}

QCoro::Task<std::int64_t> LocalTakeRepository::ownedStorageBytesForPack(QString packId) {
  return serialized<std::int64_t>([this, packId] { return bytesNow(packId); });
}

QCoro::Task<std::int64_t> LocalTakeRepository::bytesNow(QString packId) {
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  QStringList videos;
  for (const PracticeTake &take : takes) {
    if (take.packId() == packId) videos.append(take.videoPath());
  }
  auto sumJob = [root, videos] {
    std::int64_t bytes = 0;
    for (const QString &video : videos) {
      if (isOwnedVideo(video, root) && isRegularFile(video)) bytes += QFileInfo(video).size();
    }
    return bytes;
  };
  QCoro::Task<std::int64_t> summing = runOnWorker(std::move(sumJob));
  co_return co_await summing;
}

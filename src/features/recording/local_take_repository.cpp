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
#include <QSet>

#include "core/json/json.h"
#include "core/state_error.h"
#include "core/records/practice_take_dto.h"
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
QString unreadableJournalsFolder(const QString &root) {
  return QDir(root).filePath(LocalTakeRepository::unreadableJournalsFolderName());
}

// A recording the camera wrote into the recorder folder (never the folder itself).
bool isRecorderOutput(const QString &path, const QString &recorderFolder) {
  if (recorderFolder.isEmpty() || path.isEmpty()) return false;
  return isPathInsideFolder(path, recorderFolder) && !isPathInsideFolder(recorderFolder, path);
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
  // The recordings that finished journals were copied from.
  QStringList finishedSources;
};

// The recorder's file a journal names, when it names one.
std::optional<QString> pendingSourceOf(const Json &journal) {
  const auto source = journal.find("pendingSourcePath");
  if (source == journal.end() || !source->is_string()) return std::nullopt;
  return fromUtf8Strict(source->get_ref<const std::string &>());
}

// Blocking: finishes the copy of one journal's take when a usable file exists. Returns
// false when the journal has to stay; throws when it cannot be read.
bool completeJournal(const QString &journal, const QString &root, std::vector<PracticeTake> &takes,
                     std::optional<QString> &pendingSource) {
  const Json doc = parseJson(readFileBytes(journal));
  if (!doc.is_object()) throw JsonReadError("Invalid take journal: " + journal.toStdString());
  const PracticeTake recorded = PracticeTakeDto::decode(doc);
  const QString target = videoPathFor(root, recorded.id());
  pendingSource = pendingSourceOf(doc);

  if (!isUsableFile(target)) {
    QStringList candidates{recorded.videoPath()};
    if (pendingSource && !candidates.contains(*pendingSource)) candidates.append(*pendingSource);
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

// Blocking: moves a journal that cannot be read out of the journals folder, under a name
// no operation reads; a name taken by an earlier one gets a number.
void setAsideJournal(const QString &journal, const QString &root) {
  const QString folder = unreadableJournalsFolder(root);
  ensureFolder(folder);
  const QString name = QFileInfo(journal).fileName();
  QString target = QDir(folder).filePath(name);
  for (int n = 1; QFileInfo::exists(target); ++n) target = QDir(folder).filePath(name + QLatin1Char('.') + QString::number(n));
  renameReplacing(journal, target);
  syncFolder(folder);
  syncFolder(journalsFolder(root));
  qWarning().noquote() << QStringLiteral("Unreadable take journal set aside: ") + target;
}

void reportSetAsideJournals(const QString &root) {
  const QDir folder(unreadableJournalsFolder(root));
  const QStringList names = folder.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  if (names.isEmpty()) return;
  qWarning().noquote() << QStringLiteral("Take journals set aside as unreadable in ") + folder.path() +
                              QStringLiteral(" (never read again): ") + names.join(QStringLiteral(", "));
}

// Blocking: creates the root, reads the index and completes every journal it can.
RecoveryScan scanBlocking(const QString &root, const QString &recorderFolder, bool reportSetAside) {
  ensureFolder(root);
  RecoveryScan scan;
  scan.takes = readIndexBlocking(root);
  if (reportSetAside) reportSetAsideJournals(root);
  // A removals list a kill left goes before this operation writes the index, while the
  // rows a kill before the index write kept still keep their videos.
  try {
    LocalTakeRepository::finishInterruptedRemovalsBlocking(root);
  } catch (const std::exception &e) {
    qDebug().noquote() << QStringLiteral("Interrupted take delete not finished: ") + QString::fromUtf8(e.what());
  }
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
    std::optional<QString> source;
    bool finished = false;
    bool unreadable = false;
    try {
      finished = completeJournal(path, root, scan.takes, source);
    } catch (const std::exception &e) {
      qWarning().noquote() << QStringLiteral("Take journal cannot be read: ") + path + QStringLiteral(": ") +
                                  QString::fromUtf8(e.what());
      unreadable = true;
    }
    if (unreadable) {
      try {
        setAsideJournal(path, root);
      } catch (const std::exception &e) {
        qWarning().noquote() << QStringLiteral("Cannot set the take journal aside: ") + QString::fromUtf8(e.what());
      }
      continue;
    }
    if (!finished) continue;
    scan.finishedJournals.append(path);
    if (source && isRecorderOutput(*source, recorderFolder)) scan.finishedSources.append(*source);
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

QString removalsPath(const QString &root) {
  return QDir(root).filePath(LocalTakeRepository::removalsFileName());
}

// Blocking: lists the videos a delete is about to remove, before its index write.
void writeRemovalsBlocking(const QString &root, const QStringList &videos) {
  writeJournalBlocking(removalsPath(root), dumpJsonBytes(jsonTextArray(videos)));
}

// Blocking: the delete's videos are gone (or its index was never written).
void dropRemovalsBlocking(const QString &root) {
  const QString file = removalsPath(root);
  const bool removed = removeFileQuietly(file + QLatin1String(kPendingSuffix)) && removeFileQuietly(file);
  if (!removed) throw FileSystemError(QStringLiteral("Cannot delete file"), file, errno);
  syncFolder(root);
}

// Blocking: the listed videos; none when the list cannot be read (then nothing is removed).
QStringList readRemovalsBlocking(const QString &root) {
  QStringList videos;
  try {
    const Json doc = parseJson(readFileBytes(removalsPath(root)));
    if (!doc.is_array()) throw JsonReadError("Invalid take removals list");
    for (const Json &video : doc) {
      if (video.is_string()) videos << fromUtf8Strict(video.get_ref<const std::string &>());
    }
  } catch (const std::exception &e) {
    qWarning().noquote() << QStringLiteral("Take removals list unreadable, its videos stay: ") + QString::fromUtf8(e.what());
    return {};
  }
  return videos;
}

// The file a path names, as "folder/name": a row of an older root names the same file.
QString mediaKey(const QString &path) {
  const QFileInfo info(path);
  return info.dir().dirName() + QLatin1Char('/') + info.fileName();
}

// Blocking: the videos of removed takes that are the library's own, listed as removals
// (when there are any) so that a kill after the index write leaves them to the next start.
QStringList listRemovalsBlocking(const QString &root, const QStringList &videos) {
  QStringList owned;
  for (const QString &video : videos) {
    if (isOwnedVideo(video, root) && isRegularFile(video)) owned << video;
  }
  if (owned.isEmpty()) return owned;
  try {
    writeRemovalsBlocking(root, owned);
  } catch (const std::exception &e) {
    // Deleting takes is how the user makes room on a full disk: the delete goes on, and
    // only a kill before its unlinks would leave a video behind.
    qDebug() << "Take removals not listed:" << e.what();
  }
  return owned;
}

// Blocking, after the index write: the listed videos go, then the list.
void removeListedBlocking(const QString &root, const QStringList &videos) {
  for (const QString &video : videos) removeAfterIndexWrite(video);
  try {
    dropRemovalsBlocking(root);
  } catch (const std::exception &e) {
    // The next operation finds the videos gone and drops the list then.
    qDebug() << "Cannot drop the take removals list:" << e.what();
  }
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

LocalTakeRepository::LocalTakeRepository(QString root, QString recorderFolder)
    : recorderFolder_(std::move(recorderFolder)), tail_(QtFuture::makeReadyFuture()) {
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
  const bool report = !std::exchange(setAsideReported_, true);
  auto scanJob = [root, recorder = recorderFolder_, report] { return scanBlocking(root, recorder, report); };
  QCoro::Task<RecoveryScan> scanning = runOnWorker(std::move(scanJob));
  RecoveryScan scan = co_await scanning;
  if (!scan.finishedJournals.isEmpty()) {
    QCoro::Task<void> writing = writeIndex(root, scan.takes);
    co_await writing;
    auto removeJob = [journals = scan.finishedJournals, sources = scan.finishedSources] {
      for (const QString &journal : journals) {
        if (!removeFileQuietly(journal)) qDebug() << "Cannot remove finished take journal" << journal;
      }
      // A save the app never saw end (a kill, a closed page): its take holds the copy now.
      for (const QString &source : sources) {
        if (!removeFileQuietly(source)) qDebug() << "Cannot remove a saved recording" << source;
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
  std::exception_ptr failure;
  try {
    QCoro::Task<void> copying = runOnWorker(std::move(copyJob));
    co_await copying;
    takes.push_back(stored);
    QCoro::Task<void> writing = writeIndex(root, std::move(takes));
    co_await writing;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The user is told this save failed: nothing of it may complete later. Only a take
    // the index already holds (its write failed after the rename) keeps its journal,
    // which the next operation finishes.
    auto rollbackJob = [root, id = take.id(), source, target, journal] {
      bool indexed = false;
      try {
        for (const PracticeTake &t : readIndexBlocking(root)) indexed = indexed || t.id() == id;
      } catch (...) {
      }
      if (indexed) return;
      if (cleanAbsolutePath(source) != cleanAbsolutePath(target)) removeFileQuietly(target);
      if (!removeFileQuietly(journal)) qWarning() << "Cannot remove the journal of a failed take save" << journal;
      try {
        syncFolder(journalsFolder(root));
      } catch (...) {
      }
    };
    try {
      QCoro::Task<void> rollingBack = runOnWorker(std::move(rollbackJob));
      co_await rollingBack;
    } catch (const std::exception &e) {
      qWarning() << "Rolling back a failed take save failed:" << e.what();
    }
    std::rethrow_exception(failure);
  }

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
  auto listJob = [root, videos = QStringList{*removedVideo}] { return listRemovalsBlocking(root, videos); };
  QCoro::Task<QStringList> listing = runOnWorker(std::move(listJob));
  const QStringList removals = co_await listing;
  QCoro::Task<void> writing = writeIndex(root, std::move(kept));
  co_await writing;
  if (removals.isEmpty()) co_return;
  auto removeJob = [root, removals] { removeListedBlocking(root, removals); };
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
  QStringList removals;
  // Videos kept by the user's choice are listed nowhere, so nothing ever removes them.
  if (deleteVideos && !removedVideos.isEmpty()) {
    auto listJob = [root, removedVideos] { return listRemovalsBlocking(root, removedVideos); };
    QCoro::Task<QStringList> listing = runOnWorker(std::move(listJob));
    removals = co_await listing;
  }
  QCoro::Task<void> writing = writeIndex(root, std::move(kept));
  co_await writing;
  if (removals.isEmpty()) co_return;
  auto removeJob = [root, removals] { removeListedBlocking(root, removals); };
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

QCoro::Task<bool> LocalTakeRepository::moveReferences(QString packId, QString from, QString to) {
  return serialized<bool>([this, packId, from, to] { return moveReferencesNow(packId, from, to); });
}

QCoro::Task<bool> LocalTakeRepository::moveReferencesNow(QString packId, QString from, QString to) {
  if (from.isEmpty()) co_return false;
  const QString root = rootPath();
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  std::vector<PracticeTake> takes = co_await recovering;
  auto checkJob = [to] { return isRegularFile(to); };
  QCoro::Task<bool> checking = runOnWorker(std::move(checkJob));
  const bool present = co_await checking;
  const QString old = cleanAbsolutePath(from);
  bool moved = false;
  bool stillNamed = false;
  for (PracticeTake &take : takes) {
    if (present && take.packId() == packId && cleanAbsolutePath(take.referencePath()) == old) {
      take = take.copyWith({.referencePath = to});
      moved = true;
    }
    stillNamed = stillNamed || cleanAbsolutePath(take.referencePath()) == old || cleanAbsolutePath(take.videoPath()) == old;
  }
  if (moved) {
    QCoro::Task<void> writing = writeIndex(root, std::move(takes));
    co_await writing;
  }
  co_return stillNamed;
}

QCoro::Task<int> LocalTakeRepository::removeStaleRecordings() {
  return serialized<int>([this] { return removeStaleRecordingsNow(); });
}

QCoro::Task<int> LocalTakeRepository::removeStaleRecordingsNow() {
  if (recorderFolder_.isEmpty()) co_return 0;
  const QString root = rootPath();
  // Finishes (and so frees) what can be finished first.
  QCoro::Task<std::vector<PracticeTake>> recovering = recover(root);
  co_await recovering;
  auto sweepJob = [root, recorder = recorderFolder_] {
    QSet<QString> needed;
    const QDir journals(journalsFolder(root));
    for (const QString &name : journals.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System)) {
      try {
        const Json doc = parseJson(readFileBytes(journals.filePath(name)));
        if (!doc.is_object()) continue;
        if (const std::optional<QString> source = pendingSourceOf(doc)) needed.insert(cleanAbsolutePath(*source));
        const auto video = doc.find("videoPath");
        if (video != doc.end() && video->is_string()) {
          needed.insert(cleanAbsolutePath(fromUtf8Strict(video->get_ref<const std::string &>())));
        }
      } catch (const std::exception &) {
        // Set aside by the next operation; it names nothing anyone will copy.
      }
    }
    int removed = 0;
    const QDir folder(recorder);
    for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
      if (needed.contains(cleanAbsolutePath(file.filePath()))) continue;
      if (removeFileQuietly(file.filePath())) {
        ++removed;
      } else {
        qDebug() << "Cannot remove a stale recording" << file.filePath();
      }
    }
    return removed;
  };
  QCoro::Task<int> sweeping = runOnWorker(std::move(sweepJob));
  co_return co_await sweeping;
}

QStringList LocalTakeRepository::namedMediaBlocking(const QString &root) {
  QStringList named;
  // Journals before the index: a save deletes its journal only once the index holds its
  // take, so a save that ends while this runs is seen in one of the two.
  for (const QString &folderPath : {journalsFolder(root), unreadableJournalsFolder(root)}) {
    const QDir folder(folderPath);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      const qsizetype suffix = name.indexOf(QLatin1String(kJournalSuffix));
      if (suffix <= 0) continue;
      // The video a journal stores is named after it, whether or not it can be read.
      named << videoPathFor(root, name.left(suffix));
      if (!name.endsWith(QLatin1String(kJournalSuffix)) || folderPath != journalsFolder(root)) continue;
      try {
        const Json doc = parseJson(readFileBytes(folder.filePath(name)));
        if (!doc.is_object()) continue;
        for (const char *key : {"videoPath", "referencePath", "pendingSourcePath"}) {
          const auto it = doc.find(key);
          if (it != doc.end() && it->is_string()) named << fromUtf8Strict(it->get_ref<const std::string &>());
        }
      } catch (const std::exception &) {
      }
    }
  }
  for (const PracticeTake &take : readIndexBlocking(root)) named << take.videoPath() << take.referencePath();
  return named;
}

void LocalTakeRepository::finishInterruptedRemovalsBlocking(const QString &root) {
  const QString file = removalsPath(root);
  if (!QFileInfo::exists(file)) {
    // A list write that never reached its rename: its index write never began.
    if (QFileInfo::exists(file + QLatin1String(kPendingSuffix))) dropRemovalsBlocking(root);
    return;
  }
  // The list before the names: a video it names that a row still names stays.
  const QStringList listed = readRemovalsBlocking(root);
  QSet<QString> named;
  for (const QString &path : namedMediaBlocking(root)) {
    if (!path.isEmpty()) named.insert(mediaKey(path));
  }
  bool removedAll = true;
  for (const QString &video : listed) {
    if (!isOwnedVideo(video, root) || named.contains(mediaKey(video))) continue;
    if (removeFileQuietly(video)) {
      qDebug().noquote() << QStringLiteral("Removed the video of an interrupted take delete: ") + video;
    } else {
      removedAll = false;
      qDebug().noquote() << QStringLiteral("Cannot remove the video of an interrupted take delete: ") + video;
    }
  }
  // A video that could not go keeps the list for a later try.
  if (removedAll) dropRemovalsBlocking(root);
}

#include "features/media_library/local_pack_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>

#include "core/file_name_id.h"
#include "core/json/json.h"
#include "core/state_error.h"
#include "core/time/epoch_clock.h"
#include "core/time/local_date_time.h"
#include "features/media_library/pack_index_text.h"
#include "features/recording/local_take_repository.h"
#include "features/recording/take_repository.h"
#include "infrastructure/media/video_thumbnail_service.h"
#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"
#include "infrastructure/storage/library_write_gate.h"
#include "infrastructure/storage/owned_media_path.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

const QString kVideos = QStringLiteral("pack_videos");

[[noreturn]] void failNoPack(const QString &id) { throw StateError(QStringLiteral("找不到舞段：") + id); }
[[noreturn]] void failNoSource(const QString &path) { throw StateError(QStringLiteral("源视频不存在：") + path); }

// The extension of a source file with its dot, unchanged; ".mp4" when it has none.
QString extensionOf(const QString &path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot <= 0 || dot == name.size() - 1) return QStringLiteral(".mp4");
  return name.mid(dot);
}

QString nameWithoutExtension(const QString &path) {
  const QString name = QFileInfo(path).fileName();
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot <= 0 ? name : name.left(dot);
}

// Pack ids arrive from restored backups; they become parts of file names only when they
// are one plain name component.
void requireFileNameId(const QString &id) {
  if (!isFileNameId(id)) throw StateError(QStringLiteral("舞段编号不能用作文件名：") + id);
}

bool samePath(const QString &a, const QString &b) { return cleanAbsolutePath(a) == cleanAbsolutePath(b); }

bool samePath(const std::optional<QString> &a, const QString &b) { return a && !a->isEmpty() && samePath(*a, b); }

// The files in each of the library's media folders that the sweep of unnamed media
// judges: every file in the pack videos, only the unfinished copies in the cover and
// take folders.
QList<QPair<QString, QStringList>> listSweptMedia(const QString &root) {
  const QString takeVideos = LocalTakeRepository::videosFolderName();
  const QString covers = QStringLiteral("pack_covers");
  QList<QPair<QString, QStringList>> listed;
  for (const QString &folder : ownedMediaFolderNames()) {
    const QDir dir(QDir(root).filePath(folder));
    const bool copiesOnly = folder == covers || folder == takeVideos;
    const QStringList pattern = copiesOnly ? QStringList{QStringLiteral("*.partial")} : QStringList{};
    listed.append({folder, dir.entryList(pattern, QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted)});
  }
  return listed;
}

// The path lies directly in one of the library's own media folders under `root`.
bool isOwnedMediaFile(const QString &path, const QString &root) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  if (folder.isEmpty()) return false;
  for (const QString &name : ownedMediaFolderNames()) {
    const QString owned = QFileInfo(QDir(root).filePath(name)).canonicalFilePath();
    if (!owned.isEmpty() && folder == owned) return true;
  }
  return false;
}

QString canonicalOrNormalised(const QString &path) {
  const QString canonical = QFileInfo(path).canonicalFilePath();
  return canonical.isEmpty() ? cleanAbsolutePath(path) : canonical;
}

// Copies every file directly inside C's media folders to R, keeping files R already
// has, and returns C's index text.
QByteArray copyLegacyLibrary(const QString &from, const QString &to) {
  for (const QString &name : ownedMediaFolderNames()) {
    const QDir source(QDir(from).filePath(name));
    if (!source.exists()) continue;
    const QString target = QDir(to).filePath(name);
    ensureFolder(target);
    for (const QString &file : source.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
      const QString destination = QDir(target).filePath(file);
      if (QFileInfo::exists(destination)) continue;
      copyFileDurably(source.filePath(file), destination);
    }
  }
  return readFileBytes(QDir(from).filePath(LocalPackRepository::indexFileName()));
}

// The pack with its media paths mapped into `root` where they point into an older root's
// media folders and the file is gone there; none when no path changes. Only checks files.
std::optional<DancePack> repairedMediaPaths(const DancePack &pack, const QString &root) {
  const QDir videos(QDir(root).filePath(kVideos));
  DancePack::Changes changes;
  bool changed = false;
  if (!isRegularFile(pack.videoPath())) {
    const QString name = QFileInfo(pack.videoPath()).fileName();
    if (!name.isEmpty() && isRegularFile(videos.filePath(name))) {
      changes.videoPath = videos.filePath(name);
      changed = true;
    }
  }
  auto resolve = [&](const std::optional<QString> &path, std::optional<QString> &out) {
    if (!path) return;
    const QString resolved = resolveOwnedMediaPath(*path, root);
    if (resolved != *path) {
      out = resolved;
      changed = true;
    }
  };
  resolve(pack.compareVideoPath(), changes.compareVideoPath);
  resolve(pack.lastFollowRecordingPath(), changes.lastFollowRecordingPath);
  resolve(pack.coverPath(), changes.coverPath);
  QList<PackAngle> angles = pack.angles();
  bool anglesChanged = false;
  for (PackAngle &angle : angles) {
    const QString resolved = resolveOwnedMediaPath(angle.videoPath(), root);
    if (resolved != angle.videoPath()) {
      angle = PackAngle(angle.id(), angle.label(), resolved);
      anglesChanged = true;
    }
  }
  if (anglesChanged) {
    changes.angles = angles;
    changed = true;
  }
  if (!changed) return std::nullopt;
  return pack.copyWith(changes);
}

// Marks a queued step finished for the steps behind it, however it ends.
struct FinishOnExit {
  std::shared_ptr<QPromise<void>> promise;
  ~FinishOnExit() { promise->finish(); }
};

}  // namespace

LocalPackRepository::LocalPackRepository(std::shared_ptr<VideoThumbnailService> covers,
                                         std::optional<QString> rootPath, QObject *parent)
    : QObject(parent),
      covers_(std::move(covers)),
      rootPath_(std::move(rootPath)),
      persistTail_(QtFuture::makeReadyFuture()) {}

LocalPackRepository::~LocalPackRepository() = default;

std::optional<DancePack> LocalPackRepository::byId(const QString &id) const {
  const int i = indexOf(id);
  if (i < 0) return std::nullopt;
  return packs_[i];
}

int LocalPackRepository::indexOf(const QString &id) const {
  for (int i = 0; i < packs_.size(); ++i) {
    if (packs_[i].id() == id) return i;
  }
  return -1;
}

void LocalPackRepository::putAt(qsizetype i, DancePack pack) {
  packs_[i] = std::move(pack);
  encoded_[i] = freshEncoding();
}

void LocalPackRepository::putFront(DancePack pack) {
  packs_.prepend(std::move(pack));
  encoded_.prepend(freshEncoding());
}

void LocalPackRepository::keepEncoded(const QList<EncodedPack> &written) {
  const qsizetype n = std::min(encoded_.size(), written.size());
  for (qsizetype i = 0; i < n; ++i) {
    // Read through at(): a list still shared with a queued write is copied only to change it.
    const EncodedPack &now = encoded_.at(i);
    if (now.text.isEmpty() && now.revision == written.at(i).revision) encoded_[i].text = written.at(i).text;
  }
}

void LocalPackRepository::removeAllWithId(const QString &id) {
  for (qsizetype i = packs_.size() - 1; i >= 0; --i) {
    if (packs_[i].id() == id) {
      packs_.removeAt(i);
      encoded_.removeAt(i);
    }
  }
}

QString LocalPackRepository::ensureRootPath() {
  if (!rootPath_) rootPath_ = defaultLibraryRoot();
  return *rootPath_;
}

LibraryWriteGate::EnterAwaiter LocalPackRepository::enterGate() {
  // After stopForExit the gate stays closed: fail at once instead of waiting forever.
  if (stopping_->load()) throw StateError(QStringLiteral("应用正在关闭"));
  return LibraryWriteGate::forRoot(ensureRootPath()).enter();
}

QCoro::Task<void> LocalPackRepository::makeFolder(QString folder) {
  auto job = [folder] { ensureFolder(folder); };
  QCoro::Task<void> made = runOnWorker(std::move(job));
  co_await made;
}

QCoro::Task<QString> LocalPackRepository::storageDirectory(bool create) {
  const QString root = ensureRootPath();
  if (create) {
    LibraryWriteGate::EnterAwaiter entering = enterGate();
    const LibraryWriteGate::Pass pass = co_await entering;
    QCoro::Task<void> made = makeFolder(root);
    co_await made;
  }
  co_return root;
}

std::optional<LocalPackRepository::IndexStamp> LocalPackRepository::stampOf(const QString &file) {
  struct stat st {};
  if (::stat(QFile::encodeName(file).constData(), &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FileSystemError(QStringLiteral("Cannot read file status"), file, errno);
  }
  IndexStamp stamp;
  stamp.device = quint64(st.st_dev);
  stamp.inode = quint64(st.st_ino);
  stamp.size = qint64(st.st_size);
  stamp.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + qint64(st.st_mtim.tv_nsec);
  return stamp;
}

void LocalPackRepository::assertWritable() const {
  if (loadFailed_) throw StateError(QStringLiteral("练习库读取失败，禁止覆盖原索引"));
}

QCoro::Task<bool> LocalPackRepository::loadIndex(QString root, bool makeRoot) {
  const QString file = QDir(root).filePath(indexFileName());
  // The file's identity and the packs with their paths repaired, all made on the worker.
  struct Read {
    std::exception_ptr rootFailure;
    std::optional<IndexStamp> stamp;
    PackIndexRead index;
  };
  auto job = [file, root, makeRoot]() -> Read {
    Read read;
    if (makeRoot) {
      try {
        ensureFolder(root);
      } catch (...) {
        read.rootFailure = std::current_exception();
        return read;
      }
    }
    read.stamp = stampOf(file);
    if (!read.stamp) return read;
    const PackFix repair = [root](const DancePack &pack) { return repairedMediaPaths(pack, root); };
    read.index = readPackIndex(readFileBytes(file), repair);
    return read;
  };
  Read read;
  try {
    QCoro::Task<Read> reading = runOnWorker(std::move(job));
    read = co_await reading;
  } catch (...) {
    loadFailed_ = true;
    throw;
  }
  // A root that cannot be made leaves what was read before as it was.
  if (read.rootFailure) std::rethrow_exception(read.rootFailure);
  packs_ = std::move(read.index.packs);
  // Each pack is encoded when it is first written.
  encoded_.clear();
  encoded_.reserve(packs_.size());
  for (qsizetype i = 0; i < packs_.size(); ++i) encoded_.append(freshEncoding());
  indexStamp_ = read.stamp;
  loadFailed_ = false;
  co_return read.index.fixed;
}

QCoro::Task<void> LocalPackRepository::persist() {
  assertWritable();
  // The list as it is now, shared with the list rather than copied, until the worker has
  // encoded the packs changed since their last write and joined the index text. That runs
  // at once, beside the writes queued before this one.
  struct Encoded {
    QList<EncodedPack> encoded;
    QByteArray text;
  };
  auto encode = [packs = packs_, encoded = encoded_]() mutable -> Encoded {
    QList<QByteArray> texts;
    texts.reserve(encoded.size());
    for (const EncodedPack &pack : std::as_const(encoded)) texts.append(pack.text);
    encodeMissingPacks(packs, texts);
    for (qsizetype i = 0; i < texts.size(); ++i) encoded[i].text = texts.at(i);
    return Encoded{std::move(encoded), joinPackIndex(texts)};
  };
  const QString file = QDir(ensureRootPath()).filePath(indexFileName());
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> before = persistTail_;
  persistTail_ = done->future();
  const FinishOnExit finish{done};

  QByteArray text;
  std::exception_ptr failure;
  try {
    QCoro::Task<Encoded> encoding = runOnWorker(std::move(encode));
    Encoded encoded = co_await encoding;
    keepEncoded(encoded.encoded);
    text = std::move(encoded.text);
  } catch (...) {
    failure = std::current_exception();
  }
  // Even a write that failed ends only after the writes before it.
  co_await before;
  if (failure) std::rethrow_exception(failure);

  // The caller's pass keeps a restore out from this check to the end of the write.
  if (stampOf(file) != indexStamp_) throw StateError(QStringLiteral("练习库已在别处更改，请重新读取"));
  try {
    QCoro::Task<void> write = store_.writeText(file, std::move(text));
    co_await write;
  } catch (...) {
    failure = std::current_exception();
  }
  // Whatever is there now, complete old or new text, came from this write.
  indexStamp_ = stampOf(file);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> LocalPackRepository::load() {
  const QString root = ensureRootPath();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  // The first load's sweep lists the media folders while the index is read; the gate
  // keeps every copy out until the sweep has ended.
  QFuture<MediaListing> listing;
  if (!loaded_) listing = QtConcurrent::run([root] { return listSweptMedia(root); });
  QCoro::Task<bool> read = loadIndex(root, true);
  bool repaired = co_await read;
  bool migrated = false;
  if (packs_.isEmpty()) {
    QCoro::Task<bool> migration = migrateFromLegacyRoots(root);
    migrated = co_await migration;
    if (migrated) {
      QCoro::Task<bool> reread = loadIndex(root);
      repaired = co_await reread;
    }
  }
  // A repaired path is written once, with the whole list.
  if (repaired) {
    QCoro::Task<void> saved = persist();
    co_await saved;
  }
  // Only at the first load, before any page can start a copy or a save: later loads
  // (after a restore) may run beside one in flight. A library just moved in keeps every
  // file it brought on this load.
  if (!loaded_ && !migrated) {
    QCoro::Task<void> cleaned = removeUnnamedMedia(root, listing);
    co_await cleaned;
  }
  loaded_ = true;
  emit changed();
}

QCoro::Task<void> LocalPackRepository::removeUnnamedMedia(QString root, QFuture<MediaListing> listing) {
  QStringList named;
  for (const DancePack &pack : std::as_const(packs_)) {
    named << pack.videoPath();
    for (const std::optional<QString> &path : {pack.compareVideoPath(), pack.lastFollowRecordingPath(), pack.coverPath()}) {
      if (path) named << *path;
    }
    for (const PackAngle &angle : pack.angles()) named << angle.videoPath();
  }
  const MediaListing listed = co_await listing;
  auto job = [root, named, listed] {
    const QString takeVideos = LocalTakeRepository::videosFolderName();
    // A take video goes only when the delete that listed it was cut off: one no row names
    // may be kept on purpose (a pack deleted with its takes kept).
    try {
      LocalTakeRepository::finishInterruptedRemovalsBlocking(root);
    } catch (const std::exception &e) {
      qDebug().noquote() << QStringLiteral("LocalPackRepository: interrupted take delete not finished: ") +
                                QString::fromUtf8(e.what());
    }
    // The folders were listed before the take rows and journals are read, so a take saved
    // meanwhile is seen in them.
    QStringList all = named;
    bool takesRead = true;
    try {
      all << LocalTakeRepository::namedMediaBlocking(root);
    } catch (const std::exception &e) {
      // Without the take rows only unfinished copies outside the take folder can be judged.
      takesRead = false;
      qDebug().noquote() << QStringLiteral("LocalPackRepository: take rows unreadable, media kept: ") +
                                QString::fromUtf8(e.what());
    }
    // A path names the file of that name in the media folder of that name under this
    // root, as the path repair reads paths of an older root.
    QSet<QString> kept;
    for (const QString &path : std::as_const(all)) {
      if (path.isEmpty()) continue;
      const QFileInfo info(path);
      kept.insert(info.dir().dirName() + QLatin1Char('/') + info.fileName());
    }
    for (const auto &[folder, names] : std::as_const(listed)) {
      const QDir dir(QDir(root).filePath(folder));
      for (const QString &name : names) {
        if (kept.contains(folder + QLatin1Char('/') + name)) continue;
        if (!takesRead && (folder == takeVideos || !name.endsWith(QStringLiteral(".partial")))) continue;
        const QString path = dir.filePath(name);
        // Listed before the interrupted take delete above was finished.
        if (!QFileInfo::exists(path)) continue;
        if (removeFileQuietly(path)) {
          qDebug().noquote() << QStringLiteral("LocalPackRepository: removed unnamed media ") + path;
        } else {
          qDebug().noquote() << QStringLiteral("LocalPackRepository: cannot remove ") + path;
        }
      }
    }
  };
  try {
    QCoro::Task<void> removed = runOnWorker(std::move(job));
    co_await removed;
  } catch (const std::exception &e) {
    // Leftovers only take room; the library loads all the same.
    qDebug().noquote() << QStringLiteral("LocalPackRepository: unnamed media not removed: ") + QString::fromUtf8(e.what());
  }
}

void LocalPackRepository::discardIfStopping(const QString &copied, const std::optional<QString> &cover) const {
  if (!stopping_->load()) return;
  removeFileQuietly(copied);
  if (cover) removeFileQuietly(*cover);
  throw StateError(QStringLiteral("应用正在关闭"));
}

QCoro::Task<void> LocalPackRepository::stopForExit() {
  stopping_->store(true);
  if (exitClosure_) co_return;
  LibraryWriteGate::CloseAwaiter closing = LibraryWriteGate::forRoot(ensureRootPath()).close();
  LibraryWriteGate::Closure closure = co_await closing;
  if (!exitClosure_) exitClosure_.emplace(std::move(closure));
}

QCoro::Task<bool> LocalPackRepository::migrateFromLegacyRoots(QString root) {
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty()) co_return false;
  const QStringList candidates{
      QDir(home).filePath(QStringLiteral("Library/Containers/com.tessaroy.kolvaneShell/Data/Documents/kolvane")),
      QDir(home).filePath(QStringLiteral("Library/Containers/com.tessaroy.dance/Data/Documents/kolvane")),
      QDir(home).filePath(QStringLiteral("Documents/kolvane")),
  };
  const QString here = canonicalOrNormalised(root);
  for (const QString &candidate : candidates) {
    if (canonicalOrNormalised(candidate) == here) continue;
    if (!QFileInfo::exists(QDir(candidate).filePath(indexFileName()))) continue;
    try {
      qDebug().noquote() << QStringLiteral("LocalPackRepository: migrating from ") + candidate +
                                QStringLiteral(" → ") + root;
      auto job = [candidate, root] { return copyLegacyLibrary(candidate, root); };
      QCoro::Task<QByteArray> copied = runOnWorker(std::move(job));
      const QByteArray legacyIndex = co_await copied;
      QString text = fromUtf8Strict(legacyIndex.toStdString());
      text.replace(candidate, root);
      const Json migrated = parseJson(text.toUtf8());
      QCoro::Task<void> write = store_.write(QDir(root).filePath(indexFileName()), migrated);
      co_await write;
      co_return true;
    } catch (const std::exception &e) {
      qDebug().noquote() << QStringLiteral("LocalPackRepository migrate failed (") + candidate +
                                QStringLiteral("): ") + QString::fromUtf8(e.what());
    }
  }
  co_return false;
}

bool LocalPackRepository::referencedByAnotherPack(const QString &path, const QString &id) const {
  for (const DancePack &pack : packs_) {
    if (pack.id() == id) continue;
    if (samePath(pack.videoPath(), path) && !pack.videoPath().isEmpty()) return true;
    if (samePath(pack.compareVideoPath(), path) || samePath(pack.lastFollowRecordingPath(), path) ||
        samePath(pack.coverPath(), path)) {
      return true;
    }
    for (const PackAngle &angle : pack.angles()) {
      if (!angle.videoPath().isEmpty() && samePath(angle.videoPath(), path)) return true;
    }
  }
  return false;
}

bool LocalPackRepository::removableMediaOf(const QString &id, const QString &path, const QString &root) const {
  // Take videos belong to the take repository, whatever field of a pack names them.
  const QString takes = QFileInfo(QDir(root).filePath(QStringLiteral("follow_recordings"))).canonicalFilePath();
  if (!path.isEmpty() && !takes.isEmpty() && QFileInfo(QFileInfo(path).absolutePath()).canonicalFilePath() == takes) {
    return false;
  }
  return !path.isEmpty() && isOwnedMediaFile(path, root) && !referencedByAnotherPack(path, id);
}

DancePack LocalPackRepository::currentOrDiscard(const QString &id, const QString &copied) const {
  const std::optional<DancePack> current = byId(id);
  if (!current) {
    removeFileQuietly(copied);
    failNoPack(id);
  }
  return *current;
}

QCoro::Task<DancePack> LocalPackRepository::storeChanged(DancePack pack, DancePack::Changes changes) {
  const DancePack updated = pack.copyWith(changes);
  QCoro::Task<void> stored = upsertHeld(updated);
  co_await stored;
  co_return updated;
}

QCoro::Task<QString> LocalPackRepository::ensureVideosFolder() {
  // The folder is made with the root above it.
  const QString folder = QDir(ensureRootPath()).filePath(kVideos);
  QCoro::Task<void> made = makeFolder(folder);
  co_await made;
  co_return folder;
}

QCoro::Task<std::optional<QString>> LocalPackRepository::makeCover(QString id, QString root, QString video) {
  QCoro::Task<std::optional<QString>> made = covers_->generate(id, root, video);
  co_return co_await made;
}

QCoro::Task<void> LocalPackRepository::copyMedia(QString source, QString target) {
  if (stopping_->load()) throw StateError(QStringLiteral("应用正在关闭"));
  auto job = [source, target, stopping = stopping_] { copyFileDurably(source, target, stopping.get()); };
  QCoro::Task<void> copied = runOnWorker(std::move(job));
  co_await copied;
}

namespace {

// A file name in `folder` made of prefix + time + suffix, moving the time on while the
// name (or its partial copy) is taken, so two quick copies never share a file.
std::int64_t freeStamp(const QDir &folder, const QString &prefix, std::int64_t stamp, const QString &suffix,
                       const std::function<bool(std::int64_t)> &taken = {}) {
  for (;; ++stamp) {
    const QString name = folder.filePath(prefix + QString::number(stamp) + suffix);
    if (QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral(".partial"))) continue;
    if (taken && taken(stamp)) continue;
    return stamp;
  }
}

// prefix + a free microsecond stamp + ext, in `folder`.
QString freshMediaPath(const QDir &folder, const QString &prefix, const QString &ext) {
  return folder.filePath(prefix + QString::number(freeStamp(folder, prefix, epochMicrosecondsNow(), ext)) + ext);
}

}  // namespace

// A pack without a cover is fine (one is made later): a failed cover is logged and
// never undoes the copy it was made for.
QCoro::Task<std::optional<QString>> LocalPackRepository::coverOrNone(QString id, QString root, QString video) {
  try {
    QCoro::Task<std::optional<QString>> made = makeCover(id, root, video);
    std::optional<QString> cover = co_await made;
    co_return cover;
  } catch (const std::exception &e) {
    qDebug().noquote() << QStringLiteral("LocalPackRepository: cover of ") + id + QStringLiteral(" failed: ") +
                              QString::fromUtf8(e.what());
  }
  co_return std::nullopt;
}

QCoro::Task<DancePack> LocalPackRepository::importVideo(QString sourcePath, QString title) {
  const WriteTrack track(this);
  assertWritable();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<QString> folder = ensureVideosFolder();
  const QString videosPath = co_await folder;
  const QDir videos(videosPath);
  const QString root = ensureRootPath();
  const QString ext = extensionOf(sourcePath);
  const std::int64_t ms = freeStamp(videos, QStringLiteral("pack_"), epochMillisecondsNow(), ext,
                                    [this](std::int64_t s) { return indexOf(QStringLiteral("pack_") + QString::number(s)) >= 0; });
  const QString id = QStringLiteral("pack_") + QString::number(ms);
  const QString target = videos.filePath(id + ext);
  if (!isRegularFile(sourcePath)) failNoSource(sourcePath);

  QCoro::Task<void> copied = copyMedia(sourcePath, target);
  co_await copied;
  QCoro::Task<std::optional<QString>> made = coverOrNone(id, root, target);
  const std::optional<QString> cover = co_await made;
  discardIfStopping(target, cover);

  const QString trimmed = title.trimmed();
  const LocalDateTime now = LocalDateTime::now();
  DancePack::Fields fields;
  fields.id = id;
  fields.title = trimmed.isEmpty() ? nameWithoutExtension(sourcePath) : trimmed;
  fields.videoPath = target;
  fields.createdAt = now;
  fields.updatedAt = now;
  fields.practiceSlots = {PracticeSlot(QStringLiteral("slot_") + QString::number(ms), QStringLiteral("整段"))};
  fields.preparationSeconds = 0;
  fields.lastSpeed = 1.0;
  fields.lastPositionMs = 0;
  fields.lastLoopMode = QStringLiteral("auto");
  fields.muted = false;
  fields.mirrorDefault = false;
  fields.compareOffsetSec = 0.0;
  fields.compareListen = QStringLiteral("left");
  fields.coverPath = cover;
  fields.tags = QStringList{QStringLiteral("本地")};
  const DancePack pack(std::move(fields));

  putFront(pack);
  QCoro::Task<void> saved = persist();
  co_await saved;
  emit changed();
  co_return pack;
}

QCoro::Task<void> LocalPackRepository::upsert(DancePack pack) {
  const WriteTrack track(this);
  assertWritable();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<void> stored = upsertHeld(std::move(pack));
  co_await stored;
}

QCoro::Task<void> LocalPackRepository::upsertHeld(DancePack pack) {
  assertWritable();
  DancePack::Changes stamp;
  stamp.updatedAt = LocalDateTime::now();
  const DancePack stored = pack.copyWith(stamp);
  const int i = indexOf(pack.id());
  std::optional<DancePack> previous;
  if (i >= 0) {
    previous = packs_[i];
    putAt(i, stored);
  } else {
    putFront(stored);
  }
  std::exception_ptr failure;
  try {
    QCoro::Task<void> saved = persist();
    co_await saved;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A write that failed leaves the list as it was, so byId never answers with a
    // pack that is not stored (unless a later change of the same pack took its place).
    const int now = indexOf(pack.id());
    if (now >= 0 && packs_[now] == stored) {
      if (previous) {
        putAt(now, *previous);
      } else {
        packs_.removeAt(now);
        encoded_.removeAt(now);
      }
    }
    std::rethrow_exception(failure);
  }
  emit changed();
}

LocalPackRepository::WriteTrack::WriteTrack(LocalPackRepository *repository) : repository_(repository) {
  ++repository->writesInFlight_;
}

LocalPackRepository::WriteTrack::~WriteTrack() {
  if (!repository_) return;
  if (--repository_->writesInFlight_ > 0) return;
  auto waiters = std::exchange(repository_->drainWaiters_, {});
  for (Completion<void> &waiter : waiters) waiter.complete();
}

QCoro::Task<void> LocalPackRepository::drain() {
  QPointer<LocalPackRepository> self(this);
  while (self && writesInFlight_ > 0) {
    Completion<void> idle;
    drainWaiters_.push_back(idle);
    co_await idle;
  }
}

bool LocalPackRepository::waitForPendingWrites(std::chrono::milliseconds bound) {
  QElapsedTimer clock;
  clock.start();
  while (writesInFlight_ > 0 && clock.elapsed() < bound.count()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return writesInFlight_ == 0;
}

QCoro::Task<std::optional<DancePack>> LocalPackRepository::rename(QString id, QString title) {
  const WriteTrack track(this);
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  const std::optional<DancePack> pack = byId(id);
  if (!pack) co_return std::nullopt;
  const QString trimmed = title.trimmed();
  DancePack::Changes changes;
  changes.title = trimmed.isEmpty() ? pack->title() : trimmed;
  QCoro::Task<DancePack> renamed = storeChanged(*pack, changes);
  co_return co_await renamed;
}

QCoro::Task<DancePack> LocalPackRepository::relocateMainVideo(QString id, QString sourcePath) {
  const WriteTrack track(this);
  assertWritable();
  if (!byId(id)) failNoPack(id);
  requireFileNameId(id);
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<QString> folder = ensureVideosFolder();
  const QString videosPath = co_await folder;
  const QDir videos(videosPath);
  const QString root = ensureRootPath();
  if (!isRegularFile(sourcePath)) failNoSource(sourcePath);
  const QString ext = extensionOf(sourcePath);
  const QString prefix = id + QStringLiteral("-relinked-");
  const QString target = freshMediaPath(videos, prefix, ext);
  QCoro::Task<void> copied = copyMedia(sourcePath, target);
  co_await copied;

  QCoro::Task<std::optional<QString>> made = coverOrNone(id, root, target);
  const std::optional<QString> cover = co_await made;
  discardIfStopping(target);
  // Apply the change to the pack as it is now: other changes may have landed meanwhile.
  const DancePack current = currentOrDiscard(id, target);
  DancePack::Changes changes;
  changes.videoPath = target;
  if (cover) changes.coverPath = cover;
  QCoro::Task<DancePack> relocating = storeChanged(current, changes);
  const DancePack relocated = co_await relocating;
  // The old copy goes once the index no longer names it, unless another pack (or another
  // slot of this one) still plays it.
  const QString old = current.videoPath();
  bool stillUsed = samePath(relocated.compareVideoPath(), old);
  for (const PackAngle &angle : relocated.angles()) stillUsed = stillUsed || samePath(angle.videoPath(), old);
  if (stillUsed || samePath(old, target) || !removableMediaOf(id, old, root)) co_return relocated;
  if (!takes_) {
    removeFileQuietly(old);
    co_return relocated;
  }
  // The takes recorded against the old copy are told first and it goes only after their
  // rows name the new one: a kill in between leaves it named by the takes (still
  // comparable) or by nothing (removed at the next start). The take store takes a pass of
  // its own, so this one is let go meanwhile (a pass held across another enter waits
  // forever behind a restore's close).
  pass.release();
  bool takesNameOld = true;
  try {
    QCoro::Task<bool> moving = takes_->moveReferences(id, old, target);
    takesNameOld = co_await moving;
  } catch (const std::exception &e) {
    qDebug().noquote() << QStringLiteral("LocalPackRepository: takes of ") + id +
                              QStringLiteral(" keep the old video: ") + QString::fromUtf8(e.what());
  }
  if (takesNameOld || stopping_->load()) co_return relocated;
  LibraryWriteGate::EnterAwaiter reentering = enterGate();
  pass = co_await reentering;
  // A restore that landed meanwhile put another index in place: its files are not ours to judge.
  const std::optional<DancePack> now = byId(id);
  const bool sameLibrary = stampOf(QDir(root).filePath(indexFileName())) == indexStamp_;
  if (sameLibrary && now && samePath(now->videoPath(), target) && removableMediaOf(QString(), old, root)) {
    removeFileQuietly(old);
  }
  co_return relocated;
}

QCoro::Task<DancePack> LocalPackRepository::attachCompareVideo(QString id, QString sourcePath,
                                                                PrepareCompareVideo prepare) {
  const WriteTrack track(this);
  assertWritable();
  const std::optional<DancePack> first = byId(id);
  if (!first) failNoPack(id);
  requireFileNameId(id);
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  LibraryWriteGate::Pass pass = co_await entering;
  bool holding = true;
  QCoro::Task<QString> folder = ensureVideosFolder();
  const QString videosPath = co_await folder;
  const QDir videos(videosPath);
  if (!isRegularFile(sourcePath)) failNoSource(sourcePath);
  const QString ext = extensionOf(sourcePath);
  const QString prefix = id + QStringLiteral("_compare_");
  const QString target = freshMediaPath(videos, prefix, ext);

  std::exception_ptr failure;
  try {
    QCoro::Task<void> copied = copyMedia(sourcePath, target);
    co_await copied;
    if (prepare) {
      // `prepare` only reads the copy, and may run operations of this repository that take
      // passes of their own: it runs without this one. A restore that lands meanwhile makes
      // the write below fail.
      pass.release();
      holding = false;
      QCoro::Task<void> prepared = prepare(target);
      co_await prepared;
      LibraryWriteGate::EnterAwaiter reentering = enterGate();
      pass = co_await reentering;
      holding = true;
    }
    discardIfStopping(target);
    const int at = indexOf(id);
    if (at < 0 || packs_[at].compareVideoPath() != first->compareVideoPath() ||
        packs_[at].compareTakeId() != first->compareTakeId()) {
      throw StateError(QStringLiteral("对比视频已更改，请重新选择"));
    }
    const DancePack current = packs_[at];
    DancePack::Changes changes;
    changes.compareVideoPath = target;
    changes.clearCompareTake = true;
    changes.compareOffsetSec = 0.0;
    changes.updatedAt = LocalDateTime::now();
    const DancePack attached = current.copyWith(changes);
    putAt(at, attached);
    try {
      QCoro::Task<void> saved = persist();
      co_await saved;
    } catch (...) {
      if (at < packs_.size() && packs_[at] == attached) putAt(at, current);
      throw;
    }

    const std::optional<QString> &old = first->compareVideoPath();
    if (old && !old->isEmpty() && !first->compareTakeId()) {
      const QFileInfo oldInfo(*old);
      const bool directlyInVideos = samePath(oldInfo.absolutePath(), videos.absolutePath());
      bool named = false;
      for (const DancePack &pack : packs_) {
        named = named || samePath(pack.videoPath(), *old) || samePath(pack.compareVideoPath(), *old) ||
                samePath(pack.lastFollowRecordingPath(), *old);
        for (const PackAngle &angle : pack.angles()) named = named || samePath(angle.videoPath(), *old);
      }
      if (directlyInVideos && oldInfo.fileName().startsWith(id + QStringLiteral("_compare")) && !named) {
        removeFileQuietly(*old);
      }
    }
    emit changed();
    co_return attached;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!holding) {
    LibraryWriteGate::EnterAwaiter reentering = enterGate();
    pass = co_await reentering;
  }
  removeFileQuietly(target);
  std::rethrow_exception(failure);
}

QCoro::Task<DancePack> LocalPackRepository::attachAngle(QString label, QString id, QString sourcePath) {
  const WriteTrack track(this);
  assertWritable();
  const std::optional<DancePack> first = byId(id);
  if (!first) failNoPack(id);
  requireFileNameId(id);
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<QString> folder = ensureVideosFolder();
  const QString videosPath = co_await folder;
  const QDir videos(videosPath);
  if (!isRegularFile(sourcePath)) failNoSource(sourcePath);
  const QString ext = extensionOf(sourcePath);
  const QString prefix = id + QStringLiteral("_angle_");
  const std::int64_t ms = freeStamp(videos, prefix, epochMillisecondsNow(), ext, [this, id](std::int64_t s) {
    const std::optional<DancePack> pack = byId(id);
    if (!pack) return false;
    for (const PackAngle &angle : pack->angles()) {
      if (angle.id() == QStringLiteral("angle_") + QString::number(s)) return true;
    }
    return false;
  });
  const QString angleId = QStringLiteral("angle_") + QString::number(ms);
  const QString target = videos.filePath(id + QStringLiteral("_") + angleId + ext);
  QCoro::Task<void> copied = copyMedia(sourcePath, target);
  co_await copied;
  discardIfStopping(target);

  const DancePack current = currentOrDiscard(id, target);
  QList<PackAngle> angles = current.angles();
  angles.append(PackAngle(angleId, label, target));
  DancePack::Changes changes;
  changes.angles = angles;
  QCoro::Task<DancePack> withAngle = storeChanged(current, changes);
  co_return co_await withAngle;
}

QCoro::Task<DancePack> LocalPackRepository::clearCompareVideo(QString id) {
  const WriteTrack track(this);
  assertWritable();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  const std::optional<DancePack> pack = byId(id);
  if (!pack) failNoPack(id);
  const QString root = ensureRootPath();
  DancePack::Changes changes;
  changes.clearCompareVideo = true;
  QCoro::Task<DancePack> storing = storeChanged(*pack, changes);
  const DancePack cleared = co_await storing;
  // The file goes only once the index no longer names it.
  const std::optional<QString> &video = pack->compareVideoPath();
  if (video && !pack->compareTakeId() && removableMediaOf(id, *video, root)) removeFileQuietly(*video);
  co_return cleared;
}

QCoro::Task<std::optional<DancePack>> LocalPackRepository::ensureCover(QString id) {
  const WriteTrack track(this);
  const std::optional<DancePack> pack = byId(id);
  if (!pack) co_return std::nullopt;
  const std::optional<QString> &cover = pack->coverPath();
  if (cover && !cover->isEmpty() && isRegularFile(*cover)) co_return pack;
  requireFileNameId(id);
  const QString root = ensureRootPath();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  QCoro::Task<void> rooted = makeFolder(root);
  co_await rooted;
  QCoro::Task<std::optional<QString>> made = makeCover(id, root, pack->videoPath());
  const std::optional<QString> madeCover = co_await made;
  if (!madeCover) co_return pack;
  // The pack may have been deleted or changed while the cover was made: a deleted pack
  // stays deleted (its late cover goes too), a changed one keeps its changes.
  const std::optional<DancePack> current = byId(id);
  if (!current) {
    QCoro::Task<void> dropped = covers_->deleteCover(madeCover);
    co_await dropped;
    co_return std::nullopt;
  }
  DancePack::Changes changes;
  changes.coverPath = madeCover;
  QCoro::Task<DancePack> covered = storeChanged(*current, changes);
  co_return co_await covered;
}

QCoro::Task<void> LocalPackRepository::deletePack(QString id) {
  const WriteTrack track(this);
  assertWritable();
  LibraryWriteGate::EnterAwaiter entering = enterGate();
  const LibraryWriteGate::Pass pass = co_await entering;
  const std::optional<DancePack> pack = byId(id);
  if (!pack) co_return;
  removeAllWithId(id);
  // The index goes first: a failed write must not leave it naming deleted files.
  QCoro::Task<void> saved = persist();
  co_await saved;

  const QString root = ensureRootPath();
  QStringList videos{pack->videoPath()};
  // A comparison take's video belongs to the take; the take repository decides about it.
  if (pack->compareVideoPath() && !pack->compareTakeId()) videos.append(*pack->compareVideoPath());
  for (const PackAngle &angle : pack->angles()) videos.append(angle.videoPath());
  for (const QString &path : videos) {
    if (removableMediaOf(id, path, root)) removeFileQuietly(path);
  }
  const std::optional<QString> &cover = pack->coverPath();
  if (cover && removableMediaOf(id, *cover, root)) {
    QCoro::Task<void> removed = covers_->deleteCover(cover);
    co_await removed;
  }
  emit changed();
}

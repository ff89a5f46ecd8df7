/*
 * Reads the state of a library folder for backup work: its two JSON indexes, its media files with
 * sizes and digests, and whether unfinished recovery work stands in the way. Media files are
 * opened relative to a folder descriptor. A path in logical form, relative to the library root, is
 * the common key: libraryInventory produces such paths, and logicalRows rewrites index rows to
 * those found in the set it is given. Problems with the content surface as backup exceptions,
 * failed system calls as FileSystemError. Nothing here writes to disk.
 */
#include "features/library_backup/library_snapshot.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "features/library_backup/library_backup_exception.h"
#include "features/library_backup/no_follow_files.h"
#include "infrastructure/storage/file_hasher.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"

namespace {

QString textOf(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

// tooLarge has to throw, since reading goes on if it returns. The size is tested once up front to
// refuse early and again for each chunk, because the file may grow after fstat; data therefore
// stays within limit.
QByteArray readWholeFile(const QString &path, std::int64_t limit, const std::function<void()> &tooLarge) {
  UniqueFd fd = openRegularForReading(path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw FileSystemError(QStringLiteral("Cannot read file"), path, errno);
  if (st.st_size > limit) tooLarge();
  QByteArray data;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::int64_t n = readSomeFrom(fd.get(), buffer.data(), std::int64_t(buffer.size()), path);
    if (n == 0) break;
    if (data.size() + n > limit) tooLarge();
    data.append(buffer.data(), static_cast<qsizetype>(n));
  }
  return data;
}

// Walks one media folder: links fail, regular files are listed with their logical paths.
// `depth` is the number of segments of `logical`; a folder that could only hold paths longer
// than a logical path may be is refused before it is opened, so the walk keeps at most that
// many folders open.
void walkMedia(int dirFd, const QString &logical, const QString &path, int depth, std::vector<BackupEntry> &out) {
  for (const FolderEntry &entry : listFolder(dirFd, path)) {
    QString name;
    try {
      // A name that is not valid UTF-8 fails the whole walk instead of being left out.
      name = fromUtf8Strict(std::string_view(entry.name.constData(), size_t(entry.name.size())));
    } catch (const std::exception &) {
      throwInvalidBackup(QStringLiteral("备份包含无效或越界路径"));
    }
    const QString childLogical = logical + QLatin1Char('/') + name;
    const QString childPath = path + QLatin1Char('/') + name;
    switch (entry.info.type) {
      case NodeType::link:
        throwInvalidBackup(QStringLiteral("媒体目录包含符号链接，未打包库外文件"));
      case NodeType::directory: {
        // A child folder has depth + 1 segments and a file in it at least one more. From a media
        // folder (depth 1) the child has 2 and its files 3, so a maximum of 2 would refuse it
        // here, even if it is empty.
        if (depth + 1 >= kMaxLogicalPathSegments) throwInvalidBackup(QStringLiteral("备份包含无效或越界路径"));
        UniqueFd sub = openFolderAt(dirFd, entry.name, childPath);
        walkMedia(sub.get(), childLogical, childPath, depth + 1, out);
        break;
      }
      case NodeType::regular:
        if (!isLogicalBackupPath(childLogical)) throwInvalidBackup(QStringLiteral("备份包含无效或越界路径"));
        // The 64 zeros hold the place of a hex SHA-256 until libraryInventory hashes the file;
        // without hashing they stay.
        out.push_back(BackupEntry{childLogical, QString(64, QLatin1Char('0')), entry.info.size});
        break;
      default:
        // Nodes that are neither links, folders nor regular files are passed over without an
        // error.
        break;
    }
  }
}

QStringList segmentsOf(const QString &absolute) {
  // Dropping empty parts makes "/" an empty list, so isSameOrInside finds every absolute path
  // inside it.
  QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  return parts;
}

}  // namespace

// Absence is accepted, so callers decide what a missing folder means; anything else that is not a
// folder fails, links included.
void requireDirectoryOrMissing(const QString &folder) {
  const NodeType type = nodeType(folder);
  if (type != NodeType::directory && type != NodeType::absent) {
    throwInvalidBackup(QStringLiteral("目录不是普通文件夹，原文件保持不变"));
  }
}

void checkLibraryRoot(const QString &root, bool allowMissing) {
  requireDirectoryOrMissing(root);
  // Tested after the type, so a file in place of the root is reported as invalid and not as a
  // missing library.
  if (!allowMissing && nodeType(root) == NodeType::absent) {
    throwBackupError(LibraryBackupException::missingLibrary, QStringLiteral("练习库目录不存在"));
  }
}

// An empty recovery folder is no obstacle; one entry in it is enough to refuse. The journal blocks
// by merely existing, whatever kind of node it is and without its content being read.
void checkNoRecovery(const QString &root, const QString &journal) {
  const QString recovery = root + QStringLiteral("/recording_recovery");
  requireDirectoryOrMissing(recovery);
  if (nodeType(recovery) == NodeType::directory) {
    UniqueFd fd = openFolder(recovery);
    if (!listFolder(fd.get(), recovery).empty()) {
      throwBackupError(LibraryBackupException::recoveryPending, QStringLiteral("仍有待恢复的录像，请先完成录像保存"));
    }
  }
  if (nodeType(journal) != NodeType::absent) {
    throwBackupError(LibraryBackupException::recoveryPending,
                     QStringLiteral("仍有待恢复的目录操作，请重新打开App完成恢复"));
  }
}

Json readBoundedJsonFile(const QString &path) {
  const QByteArray text = readWholeFile(path, kMaxBackupIndexBytes, [] {
    throwBackupError(LibraryBackupException::metadataTooLarge, QStringLiteral("索引超过16MiB限制"));
  });
  // Only a parse error is translated. The size error is thrown above, outside this try, and keeps
  // its own metadataTooLarge kind.
  try {
    return parseJson(text);
  } catch (const JsonReadError &) {
    throwInvalidBackup(QStringLiteral("索引JSON损坏，原文件保持不变"));
  }
}

LibraryIndexes readLibraryIndexes(const QString &folder) {
  LibraryIndexes indexes;
  std::int64_t total = 0;
  for (const char *name : {"packs_index.json", "takes_index.json"}) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    const NodeInfo info = nodeInfo(path);
    // A missing index leaves its rows empty, so a folder with neither file yields two empty lists
    // and no error.
    if (info.type == NodeType::absent) continue;
    if (info.type != NodeType::regular) throwInvalidBackup(QStringLiteral("练习库索引不是普通文件"));
    // Both files share one limit: 10 MiB and 7 MiB are refused together although each is below 16
    // MiB.
    total += info.size;
    if (total > kMaxBackupIndexBytes) {
      throwBackupError(LibraryBackupException::metadataTooLarge, QStringLiteral("当前索引超过16MiB限制"));
    }
    // The first letter of the name picks the target: 'p' goes to packs, any other to takes. A
    // third index would need a different test.
    JsonRows rows = rowsOf(readBoundedJsonFile(path));
    (name[0] == 'p' ? indexes.packs : indexes.takes) = std::move(rows);
  }
  return indexes;
}

// Each call opens its own descriptor below dirFd, so parallel calls can share the folder. The byte
// count is of what was actually read and so belongs to the digest, even if the file changed size
// after it was listed.
FileDigest digestBelow(int dirFd, const QString &logicalPath, const QString &pathForErrors) {
  UniqueFd fd = openRegularBelow(dirFd, logicalPath.split(QLatin1Char('/')), pathForErrors);
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 digest;
  std::vector<char> buffer(size_t(1) << 20);
  FileDigest result;
  for (;;) {
    const std::int64_t n = readSomeFrom(fd.get(), buffer.data(), std::int64_t(buffer.size()), pathForErrors);
    if (n == 0) break;
    digest.update(buffer.data(), static_cast<std::size_t>(n));
    result.bytes += n;
  }
  result.sha256 = hexDigest(digest.finish());
  return result;
}

// Calls fn for the indices on several threads, the caller's included, and rethrows the failure
// with the lowest index. If 7 fails and then 3, limit falls to 7 and to 3, and the exception of 3
// is thrown. Calls already started are finished. fn runs concurrently, so it may write only to
// what belongs to its own index.
void forEachInParallel(std::size_t count, const std::function<void(std::size_t)> &fn) {
  if (count == 0) return;
  // hardware_concurrency() may return 0 when unknown; the maximum with 1 keeps the count usable.
  const std::size_t threads = std::min<std::size_t>(count, std::max(1u, std::thread::hardware_concurrency()));
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> limit{count};  // no index at or above a failed one is started
  std::size_t failedAt = count;
  std::exception_ptr failure;
  std::mutex lock;
  const auto run = [&] {
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= limit.load()) return;
      try {
        fn(i);
      } catch (...) {
        // Indices below i were all handed out before it, so the lowest failure is found.
        const std::lock_guard<std::mutex> guard(lock);
        if (i < failedAt) {
          failedAt = i;
          failure = std::current_exception();
          limit.store(i);
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(run);
  run();
  // All threads are joined before the rethrow, because they use this function's locals by
  // reference.
  for (std::thread &thread : pool) thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::vector<BackupEntry> libraryInventory(const QString &folder, bool hash) {
  std::vector<BackupEntry> entries;
  if (nodeType(folder) == NodeType::absent) return entries;
  UniqueFd root = openFolder(folder);
  for (const QString &media : backupMediaFolders()) {
    const QString path = folder + QLatin1Char('/') + media;
    requireDirectoryOrMissing(path);
    if (nodeType(path) == NodeType::absent) continue;
    UniqueFd fd = openFolderAt(root.get(), QFile::encodeName(media), path);
    // The depth starts at 1 because the media folder's own name is the first segment of the
    // logical path.
    walkMedia(fd.get(), media, path, 1, entries);
  }
  // Gives an order that does not depend on how the file system lists its folders.
  std::sort(entries.begin(), entries.end(),
            [](const BackupEntry &a, const BackupEntry &b) { return a.path < b.path; });
  QSet<QString> folded;
  for (const BackupEntry &entry : entries) {
    const QString lower = entry.path.toLower();
    // "Take.mp4" and "take.mp4" would be one file on a file system that ignores case, and one
    // would replace the other there.
    if (folded.contains(lower)) throwInvalidBackup(QStringLiteral("媒体文件存在大小写冲突"));
    folded.insert(lower);
  }
  if (hash) {
    // Each call changes only its own entry and the vector is not resized, so no lock is needed.
    // The listed size is replaced by the count read with the digest.
    forEachInParallel(entries.size(), [&](std::size_t i) {
      BackupEntry &entry = entries[i];
      const FileDigest digest = digestBelow(root.get(), entry.path, folder + QLatin1Char('/') + entry.path);
      entry.sha256 = digest.sha256;
      entry.bytes = digest.bytes;
    });
  }
  return entries;
}

// Compares whole segments, not text: "/data/lib2" is not inside "/data/lib", though the string
// begins the same. A folder counts as inside itself.
bool isSameOrInside(const QString &path, const QString &folder) {
  const QStringList p = segmentsOf(cleanAbsolutePath(path));
  const QStringList f = segmentsOf(cleanAbsolutePath(folder));
  if (f.size() > p.size()) return false;
  for (qsizetype i = 0; i < f.size(); ++i) {
    if (p[i] != f[i]) return false;
  }
  return true;
}

// Returns copies of the rows with each media path in logical form, tried in order: the path as it
// stands, its part below root, then its tail from a media folder's name. Each result must be in
// known. One path that cannot be resolved fails the whole call, so no row is left pointing at a
// missing file.
JsonRows logicalRows(const JsonRows &rows, const QSet<QString> &known, bool takes, const QString &root) {
  const auto resolve = [&](const QString &p) -> QString {
    if (isLogicalBackupPath(p) && known.contains(p)) return p;
    const QString absolute = cleanAbsolutePath(p);
    if (isSameOrInside(absolute, root)) {
      const QString r = QDir(root).relativeFilePath(absolute);
      if (isLogicalBackupPath(r) && known.contains(r)) return r;
    }
    // Has to come before the tail match: an existing file outside the library would otherwise be
    // silently exchanged for a library file with the same tail.
    if (QFileInfo::exists(p)) {
      throwBackupError(LibraryBackupException::externalMedia, QStringLiteral("索引引用库外素材，请先导入练习库再备份"));
    }
    QString slashed = p;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString &folder : backupMediaFolders()) {
      // The last occurrence is taken because a parent folder may bear the same name. For a media
      // folder "media", "/old/media/lib/media/a.mp4" gives "media/a.mp4"; the replaced backslashes
      // let Windows paths match too.
      const qsizetype at = slashed.lastIndexOf(QLatin1Char('/') + folder + QLatin1Char('/'));
      if (at < 0) continue;
      const QString rest = slashed.mid(at + 1);
      if (isLogicalBackupPath(rest) && known.contains(rest)) return rest;
    }
    throwBackupError(LibraryBackupException::missingMedia, QStringLiteral("素材缺失，未生成不完整备份：") + p);
  };
  JsonRows out;
  out.reserve(rows.size());
  for (const Json &source : rows) {
    Json row = source;
    forEachMediaPath(row, takes, [&](Json &path) { path = resolve(textOf(path)).toStdString(); });
    out.push_back(std::move(row));
  }
  // Checked after the rewriting, so the validation sees the logical paths.
  validateRows(out, takes, false);
  return out;
}

// Shifts the alignment times so that capture becomes 1, which makes rows comparable when only
// their clock origin differs. Capture 1000, sample 1500 and display 2000 become 1, 501 and 1001; a
// display of 900 would give -99 and is raised to 1. A row without an alignment object is returned
// unchanged.
Json relativeClock(const Json &row) {
  Json copy = row;
  const auto alignment = copy.find("alignment");
  if (alignment == copy.end() || !alignment->is_object()) return copy;
  const auto integer = [&](const char *key) -> std::int64_t {
    const auto it = alignment->find(key);
    // An unsigned value above INT64_MAX is refused, since reading it as a signed number would
    // change it.
    if (it == alignment->end() || !it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX))) {
      throwInvalidBackup(QStringLiteral("备份索引内容无效"));
    }
    return it->get<std::int64_t>();
  };
  const std::int64_t capture = integer("captureHostUs");
  const std::int64_t sample = integer("sampleHostUs");
  const std::int64_t display = integer("displayHostUs");
  std::int64_t newSample = 0;
  std::int64_t newDisplay = 0;
  // The values come from a file, and signed overflow is undefined in C++, so each step is checked:
  // a sample of INT64_MAX with a capture of -1 ends here.
  if (__builtin_sub_overflow(sample, capture, &newSample) || __builtin_add_overflow(newSample, 1, &newSample) ||
      __builtin_sub_overflow(display, capture, &newDisplay) || __builtin_add_overflow(newDisplay, 1, &newDisplay)) {
    throwInvalidBackup(QStringLiteral("备份索引内容无效"));
  }
  (*alignment)["captureHostUs"] = 1;
  (*alignment)["sampleHostUs"] = newSample;
  (*alignment)["displayHostUs"] = std::max<std::int64_t>(newDisplay, 1);
  return copy;
}

// Digests the raw bytes, so even a change of white space alters a signature. A missing index has
// no key, and comparing two maps therefore also reveals a file that appeared or went.
QMap<QString, QString> indexSignatures(const QString &folder) {
  QMap<QString, QString> signatures;
  for (const char *name : {"packs_index.json", "takes_index.json"}) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      throw FileSystemError(QStringLiteral("Cannot query file type"), path, errno);
    }
    // The limit holds for each file here, not for their sum as in readLibraryIndexes.
    const QByteArray text =
        readWholeFile(path, kMaxBackupIndexBytes, [] { throwInvalidBackup(QStringLiteral("索引超过大小限制")); });
    Sha256 digest;
    digest.update(text);
    signatures.insert(QLatin1String(name), hexDigest(digest.finish()));
  }
  return signatures;
}

QString newBackupToken() {
  unsigned char bytes[16];
  // RAND_bytes returns 1 only on success; any other result throws, so a token is not made from an
  // unfilled buffer. The 16 bytes become 32 hex digits.
  if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("secure random generator failed");
  return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(bytes), sizeof bytes).toHex());
}

/*
 * Exports a library of packs and takes into one archive, previews such an archive, and merges it
 * into the library through a staged, journaled folder swap. The public coroutines keep their own
 * state small and hand the blocking file work to a worker. An export writes a partial file next to
 * its target, looks at the library again and then renames. A restore first recovers, then plans
 * the merge, builds a marked stage folder beside the root, compares once more, and with the write
 * gate closed renames root and stage. The journal's phase tells a later recovery whether to roll
 * back or to keep the merged library.
 */
#include "features/library_backup/library_backup_service.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSet>

#include "features/library_backup/backup_format.h"
#include "features/library_backup/library_snapshot.h"
#include "features/library_backup/no_follow_files.h"
#include "infrastructure/storage/file_hasher.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/library_root.h"
#include "infrastructure/storage/library_write_gate.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

using Hook = LibraryBackupService::StepHook;

// An exception thrown by the hook leaves through the calling step, so it takes the same cleanup
// path as a real failure at that point.
void step(const Hook &hook, const char *name) {
  if (hook) hook(QString::fromLatin1(name));
}

// The set has no lock of its own. Claims are made and dropped in the coroutines, not inside the
// worker jobs, and must stay on one thread.
QSet<QString> &busyRoots() {
  static QSet<QString> roots;
  return roots;
}

// Holds the root in the busy set for the lifetime of one operation.
class BusyClaim {
 public:
  explicit BusyClaim(const QString &root) : root_(root) {
    // The throw comes before the insert, and a constructor that throws gets no destructor call, so
    // the claim of the operation already running stays in place.
    if (busyRoots().contains(root_)) {
      throwBackupError(LibraryBackupException::busy, QStringLiteral("练习库正在处理中，请稍后重试"));
    }
    busyRoots().insert(root_);
  }
  // A copy would remove the root from the set a second time, possibly while a later operation
  // holds it.
  BusyClaim(const BusyClaim &) = delete;
  BusyClaim &operator=(const BusyClaim &) = delete;
  ~BusyClaim() { busyRoots().remove(root_); }

 private:
  QString root_;
};

QString at(const QString &folder, const QString &logical) { return folder + QLatin1Char('/') + logical; }

[[noreturn]] void changed(const QString &message) {
  throwBackupError(LibraryBackupException::libraryChanged, message);
}

// ---- snapshot and export ------------------------------------------------------------

BackupManifest snapshot(const QString &root, const QString &journal, bool hash) {
  // With hash set, the entries carry the digests that writePayload compares against; a size
  // estimate goes without them.
  checkLibraryRoot(root, false);
  checkNoRecovery(root, journal);
  LibraryIndexes indexes = readLibraryIndexes(root);
  BackupManifest manifest;
  manifest.files = libraryInventory(root, hash);
  // Rows are turned into their archive form against the paths the inventory found, so the
  // inventory has to come first.
  QSet<QString> known;
  for (const BackupEntry &entry : manifest.files) known.insert(entry.path);
  manifest.packs = logicalRows(indexes.packs, known, false, root);
  for (const Json &row : logicalRows(indexes.takes, known, true, root)) manifest.takes.push_back(relativeClock(row));
  // The encoding that follows is dropped here; callers encode the returned manifest again when
  // they need the bytes.
  validateRows(manifest.takes, true, false);
  (void)encodeBackupIndex(manifest);
  return manifest;
}

// The target made absolute, with links resolved in the part of its folder that exists.
QString resolvedTarget(const QString &target) {
  // Climbs from the target's folder to the nearest existing one, collecting the missing names. If
  // /home/u links to /data/u and "new" does not exist, /home/u/new/a.bak becomes
  // /data/u/new/a.bak. The last name is not resolved, so a link in that place still shows as a
  // link to runExport.
  const QString a = cleanAbsolutePath(target);
  QString d = QFileInfo(a).path();
  QStringList names = {QFileInfo(a).fileName()};
  while (!QFileInfo(d).isDir()) {
    // isDir follows links, so a link that gets here leads to no folder, and the missing folders
    // could not be created through it.
    if (nodeType(d) == NodeType::link) {
      throwBackupError(LibraryBackupException::invalidTarget, QStringLiteral("目标目录链接失效，未修改文件"));
    }
    names.prepend(QFileInfo(d).fileName());
    const QString parent = QFileInfo(d).path();
    // The top of the path is its own parent; without this stop the loop would not end.
    if (parent == d) break;
    d = parent;
  }
  const QString canonical = QFileInfo(d).canonicalFilePath();
  return QDir::cleanPath((canonical.isEmpty() ? d : canonical) + QLatin1Char('/') + names.join(QLatin1Char('/')));
}

// The index length follows the magic as four bytes, highest first: 300 is 0x12C and is written as
// 00 00 01 2C. The payload offset in runExport, 16 plus the index size, counts on a magic of 12
// bytes.
void writeHeader(int fd, const QByteArray &index, const QString &path) {
  QByteArray header = backupMagic();
  const auto n = static_cast<std::uint32_t>(index.size());
  header.append(char((n >> 24) & 0xFF));
  header.append(char((n >> 16) & 0xFF));
  header.append(char((n >> 8) & 0xFF));
  header.append(char(n & 0xFF));
  header.append(index);
  writeAllAt(fd, header.constData(), header.size(), 0, path);
}

// Streams each media file into its place in the archive, hashing and counting it on the
// way. The files' places follow from their lengths, so several are copied at once.
void writePayload(int rootFd, const QString &root, const BackupManifest &manifest, std::int64_t payloadOffset, int out,
                  const QString &outPath) {
  // Each file starts where the one before it ends. With the payload at 1016 and lengths 10, 0 and
  // 5, the offsets are 1016, 1026 and 1026, and the archive ends at 1031.
  std::vector<std::int64_t> offsets;
  std::int64_t offset = payloadOffset;
  for (const BackupEntry &entry : manifest.files) {
    offsets.push_back(offset);
    offset += entry.bytes;
  }
  // The whole length at once: the copies then fill reserved space instead of growing the
  // file, and a full disk shows before any copying. Where the file system cannot reserve,
  // the copies simply grow the file.
  if (::fallocate(out, 0, 0, offset) != 0 && errno == ENOSPC) {
    throw FileSystemError(QStringLiteral("Cannot reserve space"), outPath, errno);
  }
  // All copies share one output descriptor. They stay out of each other's way because every write
  // names its own position and no copy writes past its entry's length.
  forEachInParallel(manifest.files.size(), [&](std::size_t i) {
    const BackupEntry &entry = manifest.files[i];
    const QString path = at(root, entry.path);
    UniqueFd in = openRegularBelow(rootFd, entry.path.split(QLatin1Char('/')), path);
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    // One buffer of 1 MiB per running copy, so memory follows the number of parallel copies and
    // not the size of the media.
    std::vector<char> buffer(size_t(1) << 20);
    Sha256 digest;
    std::int64_t count = 0;
    for (;;) {
      const std::int64_t n = readSomeFrom(in.get(), buffer.data(), std::int64_t(buffer.size()), path);
      if (n == 0) break;
      // Writing this block would run into the next file's range. Adding n without writing makes
      // the length comparison below fail: for an entry of 10 bytes and a read of 12, count becomes
      // 12.
      if (n > entry.bytes - count) {  // grew while being copied
        count += n;
        break;
      }
      digest.update(buffer.data(), static_cast<std::size_t>(n));
      writeAllAt(out, buffer.data(), n, offsets[i] + count, outPath);
      count += n;
    }
    // A file that shrank or grew differs in length; one rewritten at the same length is caught by
    // its digest.
    if (count != entry.bytes || hexDigest(digest.finish()) != entry.sha256) {
      changed(QStringLiteral("素材在备份期间发生变化，请停止录制后重试"));
    }
  });
}

BackupExportResult runExport(const QString &root, const QString &journal, const QString &target, const Hook &hook) {
  checkLibraryRoot(root, false);
  const QString t = resolvedTarget(target);
  // The target already has its links resolved, so the root must be too; otherwise a folder inside
  // the library reached through a link would look like one outside.
  const QString r = QFileInfo(root).canonicalFilePath();
  if (isSameOrInside(t, r.isEmpty() ? root : r)) {
    throwBackupError(LibraryBackupException::invalidTarget, QStringLiteral("备份文件请保存在练习库之外"));
  }
  // Remembered so that the look just before the rename can tell whether someone else touched the
  // target meanwhile.
  const NodeInfo before = nodeInfo(t);
  if (before.type != NodeType::regular && before.type != NodeType::absent) {
    throwBackupError(LibraryBackupException::invalidTarget, QStringLiteral("目标不是普通文件，原文件未修改"));
  }
  step(hook, "export.checked");
  // Taken before the snapshot reads the indexes, so an edit made during the snapshot also shows up
  // in the comparison after the payload.
  const QMap<QString, QString> signatures = indexSignatures(root);
  const BackupManifest manifest = snapshot(root, journal, true);
  const QByteArray index = encodeBackupIndex(manifest);
  step(hook, "export.snapshot");
  // Folders are created only after the snapshot has succeeded; a refused library leaves no empty
  // folders behind.
  const QString folder = QFileInfo(t).path();
  if (!QDir().mkpath(folder)) throw FileSystemError(QStringLiteral("Cannot create folder"), folder, errno);
  step(hook, "export.folder");

  // The partial file sits in the target's own folder so that the final rename stays within one
  // file system. Until then an existing backup at the target is untouched.
  const QString partial = t + QLatin1Char('.') + newBackupToken() + QStringLiteral(".partial");
  UniqueFd out(::open(nativePath(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!out.valid()) throw FileSystemError(QStringLiteral("Cannot open file for writing"), partial, errno);
  try {
    writeHeader(out.get(), index, partial);
    {
      UniqueFd rootFd = openFolder(root);
      writePayload(rootFd.get(), root, manifest, 16 + std::int64_t(index.size()), out.get(), partial);
    }
    step(hook, "export.payload");
    checkNoRecovery(root, journal);
    if (indexSignatures(root) != signatures) changed(QStringLiteral("练习记录在备份期间发生变化，请重试"));
    step(hook, "export.verified");
    // The data must be on the device before the rename gives it the final name, or a power loss
    // could leave a complete-looking name with incomplete content.
    syncDescriptor(out.get(), partial);
    out.close(partial);
    step(hook, "export.closed");
    // The rename replaces whatever is there without asking, so this look comes as late as
    // possible.
    const NodeInfo now = nodeInfo(t);
    // A regular target that has vanished counts as changed as well, since its type is now absent.
    if (before.type == NodeType::regular &&
        (now.type != NodeType::regular || now.size != before.size || now.mtimeNs != before.mtimeNs)) {
      throwBackupError(LibraryBackupException::targetChanged, QStringLiteral("目标文件在备份期间改变，未覆盖"));
    }
    if (before.type == NodeType::absent && now.type != NodeType::absent) {
      throwBackupError(LibraryBackupException::targetChanged, QStringLiteral("目标文件已出现，请重新选择位置"));
    }
    renameDurably(partial, t);
  } catch (...) {
    // The result of the unlink is ignored, so the caller gets the error that stopped the export
    // and not one from the cleanup.
    out = UniqueFd();
    ::unlink(nativePath(partial).constData());
    throw;
  }
  step(hook, "export.renamed");
  return BackupExportResult{t};
}

// ---- merge plan -----------------------------------------------------------------------

struct Plan {
  BackupPreview preview;
  // Archive paths whose content the library already holds. prepareStage gets these files from the
  // clone of the library instead of from the archive.
  QSet<QString> reuse;
  // Merged rows with absolute paths below the final root, ready to be written as the new indexes.
  JsonRows packs;
  JsonRows takes;
};

JsonRows absoluteRows(const JsonRows &rows, bool takes, const QString &root) {
  JsonRows out;
  out.reserve(rows.size());
  // Each row is a copy, so the caller's rows keep their relative paths.
  for (Json row : rows) {
    // The paths are built on the root although the rows are written into the stage, because the
    // stage is later renamed to the root. "media/a.wav" under /lib becomes /lib/media/a.wav.
    forEachMediaPath(row, takes, [&](Json &path) { path = at(root, QString::fromStdString(path.get<std::string>())).toStdString(); });
    out.push_back(std::move(row));
  }
  return out;
}

QSet<std::string> idsOf(const JsonRows &rows) {
  QSet<std::string> ids;
  for (const Json &row : rows) ids.insert(row.at("id").get<std::string>());
  return ids;
}

// Compares library and archive without changing either. It serves the preview, the restore's plan,
// and the second look in recheckStage. Conflicts are returned as data, and the caller decides
// whether they stop the work.
Plan makePlan(const QString &root, const QString &journal, const BackupManifest &archive) {
  checkLibraryRoot(root, true);
  checkNoRecovery(root, journal);
  const LibraryIndexes current = readLibraryIndexes(root);
  const std::vector<BackupEntry> files = libraryInventory(root, false);

  QSet<QString> known;
  QMap<QString, std::int64_t> sizes;
  QSet<QString> folded;
  for (const BackupEntry &entry : files) {
    known.insert(entry.path);
    sizes.insert(entry.path, entry.bytes);
    folded.insert(entry.path.toLower());
  }
  // Paths that only the archive brings count as known for the current rows too, while sizes and
  // folded keep to what is on disk now.
  for (const BackupEntry &entry : archive.files) known.insert(entry.path);
  const JsonRows packs = logicalRows(current.packs, known, false, root);
  const JsonRows takes = logicalRows(current.takes, known, true, root);

  Plan plan;
  JsonRows mergedPacks = packs;
  JsonRows mergedTakes = takes;
  const QSet<std::string> packIds = idsOf(packs);
  const QSet<std::string> takeIds = idsOf(takes);
  // On an equal id the library's own row stays and the archive's row is dropped. With ids a, b
  // here and b, c in the archive, the result is a, b, c and newPacks is 1.
  for (const Json &row : archive.packs) {
    if (!packIds.contains(row.at("id").get<std::string>())) {
      mergedPacks.push_back(row);
      ++plan.preview.newPacks;
    }
  }
  for (const Json &row : archive.takes) {
    if (!takeIds.contains(row.at("id").get<std::string>())) {
      mergedTakes.push_back(row);
      ++plan.preview.newTakes;
    }
  }

  // Same path and size: the digest decides (computed now, several files at once).
  std::vector<std::size_t> candidates;
  // A file of a different size cannot have the same content, so only files of equal size are worth
  // hashing.
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    const BackupEntry &entry = archive.files[i];
    if (sizes.contains(entry.path) && sizes.value(entry.path) == entry.bytes) candidates.push_back(i);
  }
  std::vector<char> same(archive.files.size(), 0);  // one byte each: written from several threads
  // A root that does not exist yet yields no candidates, and then there is no folder to open.
  if (!candidates.empty()) {
    UniqueFd rootFd = openFolder(root);
    forEachInParallel(candidates.size(), [&](std::size_t k) {
      const BackupEntry &entry = archive.files[candidates[k]];
      const FileDigest digest = digestBelow(rootFd.get(), entry.path, at(root, entry.path));
      // Every job writes only the slot of its own entry. The length is compared again because the
      // file may have changed since the inventory.
      same[candidates[k]] = digest.bytes == entry.bytes && digest.sha256 == entry.sha256;
    });
  }
  // A name that is a file on one side and a folder on the other cannot be merged either.
  QSet<QString> folders;
  // Lower-case folder names of the library's files. A library file media/a/x.wav makes an archive
  // file named Media/A a conflict; the loop in fileAgainstFolder covers the opposite case.
  for (const BackupEntry &entry : files) {
    for (const QString &folder : foldedFoldersOf(entry.path)) folders.insert(folder);
  }
  const auto fileAgainstFolder = [&](const BackupEntry &entry) {
    if (folders.contains(entry.path.toLower())) return true;
    for (const QString &folder : foldedFoldersOf(entry.path)) {
      if (folded.contains(folder)) return true;
    }
    return false;
  };
  std::int64_t extraBytes = 0;
  for (std::size_t i = 0; i < archive.files.size(); ++i) {
    const BackupEntry &entry = archive.files[i];
    // The order matters: file against folder first, then the exact path, then a name that differs
    // only in case, and what remains is new. Each entry ends in exactly one group, which the count
    // of files to add depends on.
    if (fileAgainstFolder(entry)) {
      plan.preview.conflictPaths.append(entry.path);
    } else if (sizes.contains(entry.path)) {
      // same is still 0 for an entry whose size differs, so it falls into the conflict branch
      // without having been hashed.
      if (same[i]) {
        plan.reuse.insert(entry.path);
      } else {
        plan.preview.conflictPaths.append(entry.path);
      }
    } else if (folded.contains(entry.path.toLower())) {
      // Song.wav and song.wav could sit side by side on a case-sensitive file system, but would
      // collide on one that ignores case.
      plan.preview.conflictPaths.append(entry.path);
    } else {
      extraBytes += entry.bytes;
    }
  }

  plan.packs = absoluteRows(mergedPacks, false, root);
  plan.takes = absoluteRows(mergedTakes, true, root);
  // The limit applies to both merged indexes together and is tested before any stage exists;
  // writeIndexInto tests each one alone.
  const std::int64_t indexBytes = std::int64_t(dumpJson(Json(plan.packs)).size() + dumpJson(Json(plan.takes)).size());
  if (indexBytes > kMaxBackupIndexBytes) {
    throwBackupError(LibraryBackupException::metadataTooLarge, QStringLiteral("合并后的索引超过16MiB限制"));
  }
  BackupPreview &p = plan.preview;
  p.packs = std::int64_t(archive.packs.size());
  p.takes = std::int64_t(archive.takes.size());
  p.reusedFiles = plan.reuse.size();
  // Of 10 archive files with 6 reused and 1 in conflict, 3 are to be added.
  p.filesToAdd = std::int64_t(archive.files.size()) - p.reusedFiles - p.conflictPaths.size();
  p.totalBytes = archive.totalBytes();
  // The whole current library is counted because the restore clones it into the stage. A library
  // of 500 MB and 40 MB of new media need 540 MB plus the indexes; reused files are already in the
  // library's share.
  p.bytesNeeded = extraBytes + treeBytes(root) + indexBytes;
  return plan;
}

// ---- journal ------------------------------------------------------------------------

struct Journal {
  // Recovery refuses a journal that carries another root's name.
  QString rootName;
  // Names the stage and the previous copy that belong to this commit.
  QString token;
  // Tells recovery whether a missing root is the normal starting state or a loss.
  bool hadRoot = false;
  // The last phase recorded, one of prepared, original_moved or committed. The rename that follows
  // a phase may already have happened when the journal is read.
  QString phase;
};

// The text goes to a pending file, is synced and then renamed over the journal, so a reader finds
// either the old phase or the new one and never half a text.
void writeJournal(const QString &path, const Journal &journal) {
  Json object = Json::object();
  object["schemaVersion"] = 1;
  object["rootName"] = journal.rootName.toStdString();
  object["token"] = journal.token.toStdString();
  object["hadRoot"] = journal.hadRoot;
  object["phase"] = journal.phase.toStdString();
  const QByteArray text = dumpJsonBytes(object);
  const QString pending = path + QStringLiteral(".pending");
  const NodeType type = nodeType(pending);
  if (type != NodeType::regular && type != NodeType::absent) {
    throwBackupError(LibraryBackupException::invalidJournal, QStringLiteral("恢复临时日志不是普通文件"));
  }
  UniqueFd fd(::open(nativePath(pending).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) throw FileSystemError(QStringLiteral("Cannot open file for writing"), pending, errno);
  try {
    writeAllTo(fd.get(), text.constData(), text.size(), pending);
    syncDescriptor(fd.get(), pending);
    fd.close(pending);
  } catch (...) {
    // A part-written journal must not stay beside the root; the journal itself is untouched.
    fd = UniqueFd();
    ::unlink(nativePath(pending).constData());
    throw;
  }
  renameDurably(pending, path);
}

// Replaces an index that the clone brought along. There is no sync here; prepareStage flushes the
// whole file system after both indexes.
void writeIndexInto(int folderFd, const QString &folder, const char *name, const JsonRows &rows) {
  const QByteArray text = dumpJsonBytes(Json(rows));
  if (text.size() > kMaxBackupIndexBytes) throwInvalidBackup(QStringLiteral("索引超过大小限制"));
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  UniqueFd fd(::openat(folderFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid()) throw FileSystemError(QStringLiteral("Cannot open file for writing"), path, errno);
  writeAllTo(fd.get(), text.constData(), text.size(), path);
  fd.close(path);
}

[[noreturn]] void invalidJournal(const QString &message) {
  throwBackupError(LibraryBackupException::invalidJournal, message);
}

// True for a node of any type, a dangling link included, unlike QFileInfo::exists, which follows
// links.
bool exists(const QString &path) { return nodeType(path) != NodeType::absent; }

// Everything a restore creates sits in the root's parent folder, so the swap needs only renames
// within one folder.
struct Names {
  QString root;
  QString rootName;
  QString parent;
  QString prefix;
  QString journal;
  QString stage(const QString &token) const { return parent + QLatin1Char('/') + prefix + QLatin1Char('-') + token + QStringLiteral(".stage"); }
  QString previous(const QString &token) const {
    return parent + QLatin1Char('/') + prefix + QLatin1Char('-') + token + QStringLiteral(".previous");
  }
};

Names namesOf(const QString &root) {
  Names n;
  n.root = root;
  const QFileInfo info(root);
  n.rootName = info.fileName();
  n.parent = info.path();
  // The prefix follows from the root's folder name alone, so a new process finds the journal
  // without stored state, and sibling libraries get different prefixes.
  Sha256 digest;
  digest.update(n.rootName.toUtf8());
  n.prefix = QStringLiteral(".kolvane-restore-") + hexDigest(digest.finish()).left(12);
  n.journal = n.parent + QLatin1Char('/') + n.prefix + QStringLiteral(".journal.json");
  return n;
}

// Present at the top of a stage from its creation until the journal names it: a stage that
// still holds it was never part of a commit, so nothing can need it once no journal exists.
const char *const kUnfinishedStageMark = ".kolvane-stage-unfinished";

// What a folder beside the root is to the restores of this root.
enum class StageKind { none, unfinished, kept };

// A stage folder still marked unfinished, or still empty (a kill between making it and
// marking it), was never part of a commit. One without the mark that holds something is
// the merged library that a rollback keeps.
StageKind stageKindOf(const Names &names, int parentFd, const FolderEntry &entry) {
  const QString name = QFile::decodeName(entry.name);
  const QString stagePrefix = names.prefix + QLatin1Char('-');
  // Expects the prefix, a dash, a token of 32 characters and the 6 characters of ".stage". Other
  // names and non-folders are left alone.
  if (entry.info.type != NodeType::directory || !name.startsWith(stagePrefix) ||
      !name.endsWith(QStringLiteral(".stage")) || name.size() != stagePrefix.size() + 32 + 6) {
    return StageKind::none;
  }
  const QString path = names.parent + QLatin1Char('/') + name;
  UniqueFd stage = openFolderAt(parentFd, entry.name, path);
  const bool marked = nodeInfoAt(stage.get(), kUnfinishedStageMark, path).type == NodeType::regular;
  return marked || listFolder(stage.get(), path).empty() ? StageKind::unfinished : StageKind::kept;
}

// Removes what a restore killed before its "prepared" journal leaves beside the root: its
// unfinished stage folders and a journal write that never reached its rename. Runs only
// while no journal exists.
void removeUnfinishedRestoresBlocking(const Names &names) {
  const QByteArray pending = QFile::encodeName(QFileInfo(names.journal).fileName() + QStringLiteral(".pending"));
  if (nodeType(names.parent) != NodeType::directory) return;
  UniqueFd parent = openFolder(names.parent);
  for (const FolderEntry &entry : listFolder(parent.get(), names.parent)) {
    const QString path = names.parent + QLatin1Char('/') + QFile::decodeName(entry.name);
    if (entry.name == pending && entry.info.type != NodeType::directory) {
      removeFileDurably(path);
      continue;
    }
    // A kept stage may be the only copy of a merged library that was rolled back, so only
    // unfinished ones are deleted.
    if (stageKindOf(names, parent.get(), entry) == StageKind::unfinished) deleteTree(path);
  }
}

std::vector<KeptRestoreCopy> keptCopiesNow(const Names &names) {
  std::vector<KeptRestoreCopy> kept;
  // With a journal present a stage may be the one being committed, or one the recovery
  // still has to decide about.
  if (nodeType(names.parent) != NodeType::directory || nodeType(names.journal) != NodeType::absent) return kept;
  UniqueFd parent = openFolder(names.parent);
  for (const FolderEntry &entry : listFolder(parent.get(), names.parent)) {
    if (stageKindOf(names, parent.get(), entry) != StageKind::kept) continue;
    const QString path = names.parent + QLatin1Char('/') + QFile::decodeName(entry.name);
    kept.push_back(KeptRestoreCopy{path, treeBytes(path)});
  }
  // The order of a folder listing is not defined; sorting gives callers the same order each time.
  std::sort(kept.begin(), kept.end(), [](const KeptRestoreCopy &a, const KeptRestoreCopy &b) { return a.path < b.path; });
  return kept;
}

// Only space is at stake: a leftover that cannot go now is logged and tried again next time.
void removeUnfinishedRestores(const Names &names) {
  try {
    removeUnfinishedRestoresBlocking(names);
  } catch (const std::exception &e) {
    qDebug() << "restore: leftovers of an unfinished restore stay for now:" << e.what();
  }
}

// Returns true only when a journal was found and settled. A journal that contradicts the folders
// throws before anything is moved or deleted, and stays for a later attempt.
bool recoverNow(const Names &names) {
  const NodeType type = nodeType(names.journal);
  if (type == NodeType::absent) {
    removeUnfinishedRestores(names);
    return false;
  }
  if (type != NodeType::regular) invalidJournal(QStringLiteral("恢复日志不是普通文件，未修改练习库"));
  const Json object = readBoundedJsonFile(names.journal);
  // Gives null for a missing key as well as for a text that is not an object, so one condition
  // below can judge every field.
  const auto member = [&](const char *key) -> const Json * {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  };
  const Json *version = member("schemaVersion");
  const Json *rootName = member("rootName");
  const Json *token = member("token");
  const Json *hadRootValue = member("hadRoot");
  const Json *phaseValue = member("phase");
  // The token becomes part of folder names that are renamed and deleted, so nothing but 32
  // lower-case hex digits may pass; a slash or ".." cannot get through.
  const auto isToken = [](const Json *value) {
    if (value == nullptr || !value->is_string()) return false;
    const std::string &text = value->get_ref<const std::string &>();
    if (text.size() != 32) return false;
    for (char c : text) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
  };
  const QSet<QString> phases = {QStringLiteral("prepared"), QStringLiteral("original_moved"), QStringLiteral("committed")};
  // Each type test stands before the read of its value, since reading a wrong type would throw a
  // JSON error instead of the journal error.
  if (version == nullptr || !version->is_number_integer() || *version != 1 || rootName == nullptr ||
      !rootName->is_string() || QString::fromStdString(rootName->get<std::string>()) != names.rootName ||
      !isToken(token) || hadRootValue == nullptr || !hadRootValue->is_boolean() || phaseValue == nullptr ||
      !phaseValue->is_string() || !phases.contains(QString::fromStdString(phaseValue->get<std::string>()))) {
    invalidJournal(QStringLiteral("恢复日志无效，文件保持原样，请先保留备份"));
  }
  const QString phase = QString::fromStdString(phaseValue->get<std::string>());
  const bool hadRoot = hadRootValue->get<bool>();
  const QString stage = names.stage(QString::fromStdString(token->get<std::string>()));
  const QString previous = names.previous(QString::fromStdString(token->get<std::string>()));
  requireDirectoryOrMissing(names.root);
  requireDirectoryOrMissing(stage);
  requireDirectoryOrMissing(previous);
  const bool r = exists(names.root);
  const bool p = exists(previous);

  // In this phase the stage has not been moved yet. Without an original, neither root nor previous
  // can exist; with one, it is at either place but not at both.
  if (phase == QLatin1String("prepared") && ((!hadRoot && (r || p)) || (hadRoot && r && p))) {
    invalidJournal(QStringLiteral("恢复日志与当前目录状态不一致，全部文件保持原样"));
  }
  if (phase == QLatin1String("committed")) {
    // The merged library is already in place, so only the journal has to go. The previous copy is
    // not touched.
    if (!r) invalidJournal(QStringLiteral("恢复后的目录缺失，恢复前副本保持原样"));
  } else {
    const QString ambiguous = QStringLiteral("恢复目录状态不明确，文件保持原样");
    // Rolls back by moving the original home. After a kill between the stage's rename and the
    // committed phase, root is the merged library and previous the original: root goes back to the
    // stage name, then previous becomes root.
    if (exists(previous)) {
      if (exists(names.root)) {
        // With a stage there as well, the merged library has no free name to move to, and nothing
        // shows which folder is which.
        if (exists(stage)) invalidJournal(ambiguous);
        renameDurably(names.root, stage);
      }
      renameDurably(previous, names.root);
    } else if (hadRoot && !exists(names.root)) {
      invalidJournal(QStringLiteral("原库和恢复前副本均缺失，未自动清理任何文件"));
    } else if (!hadRoot && exists(names.root)) {
      // There was no original, so the root found here is the merged library; it returns to the
      // stage name.
      if (exists(stage)) invalidJournal(ambiguous);
      renameDurably(names.root, stage);
    }
    // Only a prepared stage is deleted. The consistency test above rules out that it ever stood in
    // the root's place; after original_moved the stage is left as a kept copy.
    if (phase == QLatin1String("prepared") && exists(stage)) deleteTree(stage);
  }
  // The journal goes after the folders are settled. A kill during the recovery leaves it in place,
  // and the next run continues from whichever rename was reached.
  removeFileDurably(names.journal);
  removeFileDurably(names.journal + QStringLiteral(".pending"));
  // Must follow the journal's removal, since an unfinished stage may only be judged while no
  // journal exists.
  removeUnfinishedRestores(names);
  return true;
}

// ---- restore --------------------------------------------------------------------------

struct RestoreRun {
  Names names;
  QString file;
  Hook hook;
  BackupArchive archive;
  Plan plan;
  QString token;
  // Empty until prepareStage picks a token; restore reads that as having no stage to remove.
  QString stage;
  QString previous;
  bool hadRoot = false;
  QMap<QString, QString> signatures;
  // Selects the cleanup after a failure: recovery when set, plain deletion of the stage otherwise.
  bool journalWritten = false;
};

void prepareStage(RestoreRun &run) {
  const Names &n = run.names;
  run.token = newBackupToken();
  run.stage = n.stage(run.token);
  run.previous = n.previous(run.token);
  run.hadRoot = exists(n.root);
  // Taken before the clone, so index edits made while the library is being copied are noticed
  // afterwards.
  run.signatures = indexSignatures(n.root);
  if (!QDir().mkpath(n.parent)) throw FileSystemError(QStringLiteral("Cannot create folder"), n.parent, errno);
  UniqueFd parent = openFolder(n.parent);
  const QByteArray stageName = QFile::encodeName(QFileInfo(run.stage).fileName());
  // mkdirat fails if the name exists, so the stage is always a new folder and never one that holds
  // someone else's files.
  if (::mkdirat(parent.get(), stageName.constData(), 0755) != 0) {
    throw FileSystemError(QStringLiteral("Cannot create folder"), run.stage, errno);
  }
  UniqueFd stage = openFolderAt(parent.get(), stageName, run.stage);
  {
    UniqueFd mark(::openat(stage.get(), kUnfinishedStageMark, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!mark.valid()) throw FileSystemError(QStringLiteral("Cannot create file"), run.stage, errno);
    mark.close(run.stage);
  }
  // Mark and folder name reach the device before the large copies start. Otherwise a power loss
  // could leave a filled stage without its mark, which would pass for a kept library.
  syncDescriptor(stage.get(), run.stage);
  syncDescriptor(parent.get(), n.parent);
  step(run.hook, "restore.stage");
  // The order is clone, payload, indexes: the payload skips the reused files because the clone has
  // brought them, and the merged indexes overwrite the cloned ones.
  if (run.hadRoot) {
    UniqueFd root = openFolder(n.root);
    cloneTree(root.get(), stage.get(), n.root, run.stage);
  }
  step(run.hook, "restore.cloned");
  readBackupPayload(run.file, run.archive, stage.get(), run.stage, run.plan.reuse);
  step(run.hook, "restore.payload");
  writeIndexInto(stage.get(), run.stage, "packs_index.json", run.plan.packs);
  writeIndexInto(stage.get(), run.stage, "takes_index.json", run.plan.takes);
  // Everything of the stage reaches the device before the journal can name it.
  if (::syncfs(stage.get()) != 0) throw FileSystemError(QStringLiteral("Cannot flush"), run.stage, errno);
  step(run.hook, "restore.indexes");
  checkNoRecovery(n.root, n.journal);
  if (indexSignatures(n.root) != run.signatures) changed(QStringLiteral("练习库在恢复期间发生变化，原库未修改"));
  step(run.hook, "restore.checked");
}

void recheckStage(RestoreRun &run) {
  const Names &n = run.names;
  // The new plan is used only for its conflicts; the stage was built from the first plan, and
  // equal index signatures mean that its rows still hold.
  if (indexSignatures(n.root) != run.signatures ||
      !makePlan(n.root, n.journal, run.archive.manifest).preview.conflictPaths.isEmpty()) {
    changed(QStringLiteral("当前库在恢复准备期间有更新，已停止提交"));
  }
  std::vector<const BackupEntry *> reused;
  for (const BackupEntry &entry : run.archive.manifest.files) {
    if (run.plan.reuse.contains(entry.path)) reused.push_back(&entry);
  }
  UniqueFd stage = openFolder(run.stage);
  std::vector<char> ok(reused.size(), 0);
  forEachInParallel(reused.size(), [&](std::size_t i) {
    // Hashes the copies in the stage, not the library's files. A file rewritten between planning
    // and cloning would otherwise enter the merged library with content the archive does not have.
    const FileDigest digest = digestBelow(stage.get(), reused[i]->path, at(run.stage, reused[i]->path));
    ok[i] = digest.bytes == reused[i]->bytes && digest.sha256 == reused[i]->sha256;
  });
  for (const char same : ok) {
    if (!same) changed(QStringLiteral("现有素材在复制期间有变化，已保留原库"));
  }
  step(run.hook, "restore.rechecked");
}

// Runs with the write gate closed, in one go: nothing else of the app runs between the
// two renames.
void commit(RestoreRun &run) {
  const Names &n = run.names;
  // The earlier looks happened with the gate open, so both are repeated now that it is closed.
  checkNoRecovery(n.root, n.journal);
  if (indexSignatures(n.root) != run.signatures) changed(QStringLiteral("当前记录在提交前改变，已停止恢复"));
  Journal journal{n.rootName, run.token, run.hadRoot, QStringLiteral("prepared")};
  writeJournal(n.journal, journal);
  run.journalWritten = true;  // from here on a failure is repaired by the recovery
  // The journal names the stage now; it becomes the library only without its mark.
  {
    // Taking the mark off before the journal exists would make a kill in between leave a stage
    // that looks like a kept library.
    UniqueFd stage = openFolder(run.stage);
    if (::unlinkat(stage.get(), kUnfinishedStageMark, 0) != 0) {
      throw FileSystemError(QStringLiteral("Cannot delete file"), run.stage, errno);
    }
    syncDescriptor(stage.get(), run.stage);
  }
  step(run.hook, "restore.prepared");
  // From here until the stage's rename there is no library at the root path. Recovery handles a
  // kill in this gap even under the prepared phase, because previous exists and root does not.
  if (run.hadRoot) renameDurably(n.root, run.previous);
  step(run.hook, "restore.rootMoved");
  // Also written when there was no original to move, since recovery treats the stage differently
  // from this phase on.
  journal.phase = QStringLiteral("original_moved");
  writeJournal(n.journal, journal);
  step(run.hook, "restore.originalMoved");
  renameDurably(run.stage, n.root);
  step(run.hook, "restore.stageMoved");
  // Up to this write a kill leads back to the original; after it the merged library stays.
  journal.phase = QStringLiteral("committed");
  writeJournal(n.journal, journal);
  step(run.hook, "restore.committed");
}

}  // namespace

// Cleaning the path here gives differently spelled paths to one root the same busy entry and the
// same journal.
LibraryBackupService::LibraryBackupService(const QString &root) : root_(cleanAbsolutePath(root)) {}

QString LibraryBackupService::journalPath() const { return namesOf(root_).journal; }
QString LibraryBackupService::stagePath(const QString &token) const { return namesOf(root_).stage(token); }
QString LibraryBackupService::previousCopyPath(const QString &token) const { return namesOf(root_).previous(token); }

// Every worker job is a named local and its task is awaited as a local too: g++ 12
// destroys temporaries of a co_await expression twice.
QCoro::Task<BackupExportResult> LibraryBackupService::exportTo(QString target) {
  // The claim lives in the coroutine's frame, so it lasts across the wait for the worker and also
  // ends when the job throws.
  const BusyClaim claim(root_);
  // The job carries copies of all it needs and does not reach back into this object from the
  // worker thread.
  auto job = [root = root_, journal = journalPath(), target, hook = hook_] {
    return runExport(root, journal, target, hook);
  };
  QCoro::Task<BackupExportResult> task = runOnWorker(std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<std::int64_t> LibraryBackupService::estimateExportBytes() {
  const BusyClaim claim(root_);
  auto job = [root = root_, journal = journalPath()] {
    const BackupManifest manifest = snapshot(root, journal, false);
    // 12 for the magic and 4 for the index length: an index of 1000 bytes and 5000 bytes of media
    // give 6016.
    return 12 + std::int64_t(encodeBackupIndex(manifest).size()) + manifest.totalBytes() + 4;
  };
  QCoro::Task<std::int64_t> task = runOnWorker(std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<BackupPreview> LibraryBackupService::inspect(QString archive) {
  const BusyClaim claim(root_);
  auto job = [root = root_, journal = journalPath(), archive] {
    const BackupArchive read = readBackupArchive(archive);
    // Goes through the payload with no stage folder and no files to reuse, so a damaged archive
    // fails before the merge is planned.
    readBackupPayload(archive, read, -1, QString(), {});
    return makePlan(root, journal, read.manifest).preview;
  };
  QCoro::Task<BackupPreview> task = runOnWorker(std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<std::vector<KeptRestoreCopy>> LibraryBackupService::keptRestoreCopies() {
  // Takes no busy claim, so it can answer during another operation. A stage under construction is
  // marked unfinished and does not appear in the result.
  auto job = [names = namesOf(root_)] { return keptCopiesNow(names); };
  QCoro::Task<std::vector<KeptRestoreCopy>> task = runOnWorker(std::move(job));
  co_return co_await std::move(task);
}

QCoro::Task<bool> LibraryBackupService::recoverInterruptedRestore() {
  const BusyClaim claim(root_);
  // The work is separate from the claim because restore already holds one; calling this method
  // from there would fail as busy.
  QCoro::Task<bool> task = recoverLocked();
  co_return co_await std::move(task);
}

QCoro::Task<bool> LibraryBackupService::recoverLocked() {
  LibraryWriteGate::CloseAwaiter closing = LibraryWriteGate::forRoot(root_).close();
  // The gate stays closed as long as this local lives, which is until the worker has finished.
  const LibraryWriteGate::Closure closure = co_await closing;
  auto job = [names = namesOf(root_)] { return recoverNow(names); };
  QCoro::Task<bool> task = runOnWorker(std::move(job));
  co_return co_await std::move(task);
}

namespace {

QCoro::Task<void> onWorker(std::shared_ptr<RestoreRun> run, void (*work)(RestoreRun &)) {
  // The captured pointer keeps the run alive for the worker, and later steps see what earlier ones
  // stored in it.
  auto job = [run, work] { work(*run); };
  QCoro::Task<void> task = runOnWorker(std::move(job));
  co_await std::move(task);
}

void planRestore(RestoreRun &run) {
  run.archive = readBackupArchive(run.file);
  run.plan = makePlan(run.names.root, run.names.journal, run.archive.manifest);
  // Thrown before a stage exists and outside restore's try block, so there is nothing to clean up.
  if (!run.plan.preview.conflictPaths.isEmpty()) {
    throwBackupError(LibraryBackupException::conflict, QStringLiteral("同名素材内容不同，恢复已停止，当前库未修改"));
  }
  step(run.hook, "restore.planned");
}

void removeStage(RestoreRun &run) { deleteTree(run.stage); }

// The restore is complete once the journal says so; a journal left behind is removed by
// the recovery of the next start and does not make this restore a failure.
void removeJournal(RestoreRun &run) {
  try {
    step(run.hook, "restore.removeJournal");
    removeFileDurably(run.names.journal);
  } catch (const std::exception &e) {
    qDebug() << "restore: journal left for the next start:" << e.what();
  }
}

}  // namespace

QCoro::Task<RestoreResult> LibraryBackupService::restore(QString archive) {
  const BusyClaim claim(root_);
  {
    // Comes before the planning, because makePlan refuses a library whose journal is still there.
    // It also clears stages left by earlier kills.
    QCoro::Task<bool> recovered = recoverLocked();
    co_await std::move(recovered);
  }
  auto run = std::make_shared<RestoreRun>();
  run->names = namesOf(root_);
  run->file = archive;
  run->hook = hook_;
  {
    QCoro::Task<void> planned = onWorker(run, &planRestore);
    co_await std::move(planned);
  }

  // A catch handler may not contain co_await, so the error is carried out of it and the cleanup
  // runs afterwards.
  std::exception_ptr failure;
  try {
    QCoro::Task<void> staged = onWorker(run, &prepareStage);
    co_await std::move(staged);
    // The hand-off to the worker let the event loop run; look again.
    QCoro::Task<void> rechecked = onWorker(run, &recheckStage);
    co_await std::move(rechecked);
    // Closed only for the commit, so the app can write during the long copying. The closure ends
    // with the try block, before the failure path lets recoverLocked close the gate again.
    LibraryWriteGate::CloseAwaiter closing = LibraryWriteGate::forRoot(root_).close();
    const LibraryWriteGate::Closure closure = co_await closing;
    QCoro::Task<void> committed = onWorker(run, &commit);
    co_await std::move(committed);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    try {
      // The second test covers a journal write that failed after its rename: the flag is not set,
      // yet the journal is there and names the stage.
      if (run->journalWritten || exists(run->names.journal)) {
        QCoro::Task<bool> recovered = recoverLocked();
        co_await std::move(recovered);
      } else if (!run->stage.isEmpty()) {
        QCoro::Task<void> removed = onWorker(run, &removeStage);
        co_await std::move(removed);
      }
    } catch (...) {
      // A failed cleanup replaces the first error, since the caller then has to know about the
      // state that was left behind.
      failure = std::current_exception();
    }
    std::rethrow_exception(failure);
  }
  QCoro::Task<void> cleaned = onWorker(run, &removeJournal);
  co_await std::move(cleaned);
  co_return RestoreResult{};
}

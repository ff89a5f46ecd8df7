/*
 * Writes the index of a backup archive and reads whole archives: a 12-byte magic, a 4-byte
 * big-endian index length, the JSON index, then the payloads back to back. readBackupArchive comes
 * first and checks what the header, the index and the file length can show. readBackupPayload then
 * takes its result, hashes each payload and can write it to a stage folder. Payload positions are
 * not stored but follow from the sizes, so the order of the file list is part of the format.
 */
#include "features/library_backup/backup_format.h"

#include <limits>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/file_name_id.h"
#include "features/library_backup/library_backup_exception.h"
#include "features/library_backup/library_snapshot.h"
#include "features/library_backup/no_follow_files.h"
#include "core/records/dance_pack.h"
#include "core/records/practice_take_dto.h"
#include "infrastructure/storage/file_hasher.h"
#include "infrastructure/storage/file_system_error.h"

namespace {

constexpr std::int64_t kPayloadChunk = 65536;

// Upper-case digits are refused because hexDigest produces lower case and the two are compared as
// text.
bool isLowerHexDigest(const std::string &text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool hasControl(const QString &text) {
  for (QChar c : text) {
    if (c.unicode() < 32 || c.unicode() == 127) return true;
  }
  return false;
}

// Reads up to `size` bytes, fewer only at the end of the file.
QByteArray readUpTo(int fd, std::int64_t size, const QString &path) {
  QByteArray data(static_cast<qsizetype>(size), Qt::Uninitialized);
  std::int64_t got = 0;
  while (got < size) {
    // One read may bring fewer bytes than asked for, so the loop goes on until the size is reached
    // or a read brings nothing.
    const std::int64_t n = readSomeFrom(fd, data.data() + got, size - got, path);
    if (n == 0) break;
    got += n;
  }
  data.truncate(static_cast<qsizetype>(got));
  return data;
}

// A FIFO, a device or a folder chosen as the archive is no archive at all.
UniqueFd openArchive(const QString &file) {
  try {
    return openRegularForReading(file);
  } catch (const FileSystemError &e) {
    // Opened, but not a regular file: the only failure of the open without a system error.
    if (e.error() == 0) throwInvalidBackup(QStringLiteral("不是Kolvane备份文件"));
    throw;
  }
}

std::int64_t lengthOf(int fd, const QString &file) {
  struct stat st {};
  // Asks the open descriptor, not the path, so the length belongs to the very file whose index was
  // read, even if the name now leads elsewhere.
  if (::fstat(fd, &st) != 0) throw FileSystemError(QStringLiteral("Cannot read file"), file, errno);
  return st.st_size;
}

QString textOf(const Json &value) { return QString::fromStdString(value.get<std::string>()); }

// Every media path of the rows must be logical and archived; the shared rules also refuse
// rows that the export of the restored library would refuse.
void checkRowPaths(const JsonRows &rows, bool takes, const QSet<QString> &archived) {
  for (const Json &source : rows) {
    // forEachMediaPath takes a row it may change, so it gets a copy; the visitor here only reads.
    Json row = source;
    forEachMediaPath(row, takes, [&](Json &value) {
      const QString path = textOf(value);
      if (!isLogicalBackupPath(path)) throwInvalidBackup(QStringLiteral("备份包含无效或越界路径"));
      if (!archived.contains(path)) throwInvalidBackup(QStringLiteral("索引引用未包含在备份中的素材"));
    });
  }
}

}  // namespace

const QByteArray &backupMagic() {
  // The length 12 is also the size of the first read in readBackupArchive and part of the 16
  // header bytes before the index; the three have to change together.
  static const QByteArray magic("KOLVANEBK01\n", 12);
  return magic;
}

const QStringList &backupMediaFolders() {
  static const QStringList folders = {QStringLiteral("pack_videos"), QStringLiteral("follow_recordings"),
                                      QStringLiteral("pack_covers")};
  return folders;
}

bool isLogicalBackupPath(const QString &path) {
  if (path.contains(QLatin1Char('\\')) || path.contains(QLatin1Char(':'))) return false;
  // The limits count UTF-8 bytes, not characters: a Chinese character usually takes three.
  if (path.toUtf8().size() > kMaxLogicalPathBytes) return false;
  const QStringList segments = path.split(QLatin1Char('/'));
  // The first segment must match a media folder exactly, case included, and a name must follow it:
  // "pack_videos/a.mp4" can pass, "pack_videos" alone cannot.
  if (segments.size() < 2 || segments.size() > kMaxLogicalPathSegments ||
      !backupMediaFolders().contains(segments.first())) {
    return false;
  }
  for (const QString &segment : segments) {
    // With no empty, "." or ".." segment and a media folder first, the path is also in
    // normal form: normalising it would change nothing.
    if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
    if (hasControl(segment) || segment.toUtf8().size() > kMaxLogicalSegmentBytes) return false;
  }
  return true;
}

// Accepts a single path segment, so a record ID that passes can neither name a parent folder nor
// add a level when it becomes part of a path.
bool isPlainNameComponent(const QString &name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':'))) {
    return false;
  }
  return !hasControl(name) && name.toUtf8().size() <= 200;
}

std::int64_t BackupManifest::totalBytes() const {
  std::int64_t total = 0;
  // Relies on the sum fitting 64 bits, which readBackupArchive has checked for the manifests it
  // returns.
  for (const BackupEntry &entry : files) total += entry.bytes;
  return total;
}

QByteArray encodeBackupIndex(const BackupManifest &manifest) {
  Json files = Json::array();
  for (const BackupEntry &entry : manifest.files) {
    Json file = Json::object();
    file["path"] = entry.path.toStdString();
    file["bytes"] = entry.bytes;
    file["sha256"] = entry.sha256.toStdString();
    files.push_back(std::move(file));
  }
  Json index = Json::object();
  index["schemaVersion"] = 1;
  index["clockOrigin"] = "relative-capture";
  index["files"] = std::move(files);
  index["packs"] = Json(manifest.packs);
  index["takes"] = Json(manifest.takes);
  QByteArray text = dumpJsonBytes(index);
  // The same limit that readBackupArchive applies, so an index too large to be read back is
  // already refused while writing.
  if (text.size() > kMaxBackupIndexBytes) {
    throwBackupError(LibraryBackupException::metadataTooLarge, QStringLiteral("备份索引超过16MiB限制"));
  }
  return text;
}

JsonRows rowsOf(const Json &value) {
  if (!value.is_array()) throwInvalidBackup(QStringLiteral("索引必须为记录数组"));
  JsonRows rows;
  rows.reserve(value.size());
  for (const Json &element : value) {
    if (!element.is_object()) throwInvalidBackup(QStringLiteral("索引必须为记录数组"));
    rows.push_back(element);
  }
  return rows;
}

// Gives each parent folder in lower case but not the path itself: "pack_videos/A/b.mp4" yields
// "pack_videos" and "pack_videos/a".
QStringList foldedFoldersOf(const QString &path) {
  QStringList folders;
  const QString lower = path.toLower();
  for (qsizetype at = lower.indexOf(QLatin1Char('/')); at >= 0; at = lower.indexOf(QLatin1Char('/'), at + 1)) {
    folders.append(lower.left(at));
  }
  return folders;
}

// Visits each path by reference into the row, so a visitor can rewrite it in place. A missing,
// null or empty path is skipped when optional and refused when required; any other value that is
// not a string is refused either way.
void forEachMediaPath(Json &row, bool takes, const std::function<void(Json &path)> &visit) {
  struct Field {
    const char *key;
    bool required;
  };
  static const std::vector<Field> packFields = {{"videoPath", true},
                                                {"coverPath", false},
                                                {"compareVideoPath", false},
                                                {"lastFollowRecordingPath", false},
                                                {"motionDatasetPath", false}};
  static const std::vector<Field> takeFields = {{"videoPath", true}, {"referencePath", true}};
  const auto isEmpty = [](const Json &value) {
    return value.is_null() || (value.is_string() && value.get_ref<const std::string &>().empty());
  };
  for (const Field &field : takes ? takeFields : packFields) {
    const auto it = row.find(field.key);
    if (it == row.end() || isEmpty(*it)) {
      if (field.required) throwInvalidBackup(QStringLiteral("索引缺少必需素材路径"));
      continue;
    }
    if (!it->is_string()) throwInvalidBackup(QStringLiteral("索引素材路径无效"));
    visit(*it);
  }
  // Only packs have angles. A missing or non-array list is passed over, but once there is an
  // array, each element must be an object with a non-empty videoPath.
  if (takes) return;
  const auto angles = row.find("angles");
  if (angles == row.end() || !angles->is_array()) return;
  for (Json &angle : *angles) {
    const auto video = angle.is_object() ? angle.find("videoPath") : angle.end();
    if (!angle.is_object() || video == angle.end() || !video->is_string()) {
      throwInvalidBackup(QStringLiteral("机位索引无效"));
    }
    if (video->get_ref<const std::string &>().empty()) throwInvalidBackup(QStringLiteral("索引缺少必需素材路径"));
    visit(*video);
  }
}

// Checks the IDs and the content of rows of one kind; duplicates are looked for only within the
// given rows. The untrusted flag adds the rule that an ID must be usable as a file name, which
// readBackupArchive asks for.
void validateRows(const JsonRows &rows, bool takes, bool untrusted) {
  QSet<QString> seen;
  for (const Json &row : rows) {
    const auto id = row.find("id");
    // UTF-8 is checked before the conversion to QString, which replaces invalid bytes and could
    // make two different IDs look alike.
    if (id == row.end() || !id->is_string() || id->get_ref<const std::string &>().empty() ||
        !isValidUtf8(id->get_ref<const std::string &>())) {
      throwInvalidBackup(QStringLiteral("索引存在重复或无效ID"));
    }
    const QString text = textOf(*id);
    if (seen.contains(text) || (untrusted && !(isPlainNameComponent(text) && isFileNameId(text)))) {
      throwInvalidBackup(QStringLiteral("索引存在重复或无效ID"));
    }
    seen.insert(text);
    try {
      // Decoded only to see whether it throws; the result is dropped, and whatever the decoder
      // reports becomes one message.
      if (takes) {
        (void)PracticeTakeDto::decode(row);
      } else {
        (void)DancePack::fromJson(row);
      }
    } catch (const std::exception &) {
      throwInvalidBackup(QStringLiteral("备份索引内容无效"));
    }
  }
}

QString hexDigest(const QByteArray &digest) { return QString::fromLatin1(digest.toHex()); }

BackupArchive readBackupArchive(const QString &file) {
  UniqueFd fd = openArchive(file);
  // A file shorter than the magic yields fewer bytes and fails the same comparison.
  if (readUpTo(fd.get(), 12, file) != backupMagic()) throwInvalidBackup(QStringLiteral("不是Kolvane备份文件"));
  const QByteArray header = readUpTo(fd.get(), 4, file);
  if (header.size() < 4) throwInvalidBackup(QStringLiteral("备份头部不完整"));
  // Read as unsigned, since a plain char of 0x80 or more may be negative and would spoil the upper
  // bits. The bytes 00 00 01 2C give 300.
  const auto *b = reinterpret_cast<const unsigned char *>(header.constData());
  const std::uint32_t n = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
                          std::uint32_t(b[3]);
  // Tested before the read below, which allocates n bytes up front; four header bytes could
  // otherwise ask for almost 4 GiB.
  if (n == 0 || n > kMaxBackupIndexBytes) {
    throwBackupError(LibraryBackupException::metadataTooLarge, QStringLiteral("备份索引超过16MiB限制或为空"));
  }
  const QByteArray text = readUpTo(fd.get(), n, file);
  if (text.size() < static_cast<qsizetype>(n)) throwInvalidBackup(QStringLiteral("备份索引被截断"));

  Json index;
  try {
    index = parseJson(text);
  } catch (const JsonReadError &) {
    throwInvalidBackup(QStringLiteral("备份索引损坏"));
  }
  const auto member = [&](const char *key) -> const Json * {
    const auto it = index.find(key);
    return it == index.end() ? nullptr : &*it;
  };
  if (!index.is_object()) throwInvalidBackup(QStringLiteral("不支持的备份格式或版本"));
  const Json *version = member("schemaVersion");
  const Json *files = member("files");
  const Json *packs = member("packs");
  const Json *takes = member("takes");
  if (version == nullptr || !version->is_number_integer() || *version != 1 || files == nullptr ||
      !files->is_array() || packs == nullptr || !packs->is_array() || takes == nullptr || !takes->is_array()) {
    throwInvalidBackup(QStringLiteral("不支持的备份格式或版本"));
  }

  BackupArchive archive;
  // The exact spellings serve the lookup of row paths later; the lower-case set refuses entries
  // such as "a.mp4" and "A.mp4" in one folder, which would collide where case is ignored.
  QSet<QString> paths;
  QSet<QString> folded;
  std::int64_t total = 0;
  for (const Json &element : *files) {
    if (!element.is_object()) throwInvalidBackup(QStringLiteral("备份文件清单损坏"));
    const auto path = element.find("path");
    const auto bytes = element.find("bytes");
    const auto sha = element.find("sha256");
    if (path == element.end() || !path->is_string() || bytes == element.end() || !bytes->is_number_integer() ||
        sha == element.end() || !sha->is_string()) {
      throwInvalidBackup(QStringLiteral("备份文件清单损坏"));
    }
    BackupEntry entry;
    entry.path = textOf(*path);
    if (!isLogicalBackupPath(entry.path)) throwInvalidBackup(QStringLiteral("备份包含无效或越界路径"));
    const QString lower = entry.path.toLower();
    if (paths.contains(entry.path) || folded.contains(lower)) throwInvalidBackup(QStringLiteral("备份中存在重复路径"));
    paths.insert(entry.path);
    folded.insert(lower);
    // An unsigned JSON number can exceed the signed range and would turn negative in the
    // conversion below, so it is compared as unsigned first; a signed one only has to be
    // non-negative.
    const bool fits = bytes->is_number_unsigned()
                          ? bytes->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                          : bytes->get<std::int64_t>() >= 0;
    if (!fits) throwInvalidBackup(QStringLiteral("备份文件长度或校验值无效"));
    entry.bytes = bytes->get<std::int64_t>();
    // Compares with the room that is left instead of adding first, because signed overflow is
    // undefined.
    if (entry.bytes > std::numeric_limits<std::int64_t>::max() - total ||
        !isLowerHexDigest(sha->get_ref<const std::string &>())) {
      throwInvalidBackup(QStringLiteral("备份文件长度或校验值无效"));
    }
    total += entry.bytes;
    entry.sha256 = textOf(*sha);
    archive.manifest.files.push_back(std::move(entry));
  }
  // A name cannot be a file and a folder at once.
  QSet<QString> folders;
  // Needs the complete list, as a file may come before or after the entry that uses its name as a
  // folder: "pack_videos/a" clashes with "pack_videos/A/b.mp4" in either order.
  for (const BackupEntry &entry : archive.manifest.files) {
    for (const QString &folder : foldedFoldersOf(entry.path)) folders.insert(folder);
  }
  for (const QString &path : folded) {
    if (folders.contains(path)) throwInvalidBackup(QStringLiteral("备份中存在重复路径"));
  }
  archive.manifest.packs = rowsOf(*packs);
  archive.manifest.takes = rowsOf(*takes);
  validateRows(archive.manifest.packs, false, true);
  validateRows(archive.manifest.takes, true, true);
  // Row paths are looked up in their exact spelling, so one that differs from its entry only in
  // case is refused.
  checkRowPaths(archive.manifest.packs, false, paths);
  checkRowPaths(archive.manifest.takes, true, paths);

  // 12 bytes of magic and 4 of length stand before the index: with an index of 300 bytes the
  // payloads start at 316.
  archive.payloadOffset = 16 + std::int64_t(n);
  const std::int64_t length = lengthOf(fd.get(), file);
  // The sum is bounded first so that the comparison cannot overflow. The length must match
  // exactly, which finds missing and surplus bytes before a payload is read.
  if (total > std::numeric_limits<std::int64_t>::max() - archive.payloadOffset ||
      length != archive.payloadOffset + total) {
    throwInvalidBackup(QStringLiteral("备份长度不符：文件被截断或有多余数据"));
  }
  return archive;
}

// With a negative stageFd the payloads are only verified. Entries named in reuse are still hashed
// from the archive but not written to the stage.
void readBackupPayload(const QString &file, const BackupArchive &archive, int stageFd, const QString &stagePath,
                       const QSet<QString> &reuse) {
  const std::vector<BackupEntry> &files = archive.manifest.files;
  std::vector<std::int64_t> offsets;
  // Ends up just past the last payload: sizes 100 and 50 after offset 316 give the offsets 316 and
  // 416 and an end of 466.
  std::int64_t end = archive.payloadOffset;
  for (const BackupEntry &entry : files) {
    offsets.push_back(end);
    end += entry.bytes;
  }
  // Entries lie at known offsets, so several are verified (and written) at once; a failure
  // is reported for the first failing entry in archive order.
  forEachInParallel(files.size(), [&](std::size_t i) {
    const BackupEntry &entry = files[i];
    // Each entry has its own descriptor and buffer and reads at explicit positions, so parallel
    // entries do not disturb one another. The file is opened by name again, so it may have changed
    // since its index was read.
    UniqueFd fd = openArchive(file);
    ::posix_fadvise(fd.get(), offsets[i], entry.bytes, POSIX_FADV_SEQUENTIAL);
    UniqueFd target;
    QString targetPath;
    if (stageFd >= 0 && !reuse.contains(entry.path)) {
      const QStringList segments = entry.path.split(QLatin1Char('/'));
      targetPath = stagePath + QLatin1Char('/') + entry.path;
      // Makes the folders above the file, without the last segment; a logical path has at least
      // two segments, so there is at least one folder to make.
      UniqueFd folder = makeFoldersBelow(stageFd, segments.mid(0, segments.size() - 1), targetPath);
      const QByteArray name = QFile::encodeName(segments.last());
      const auto conflict = [] {
        throwBackupError(LibraryBackupException::conflict, QStringLiteral("目标路径与当前库文件冲突，未覆盖原库"));
      };
      if (nodeInfoAt(folder.get(), name, targetPath).type != NodeType::absent) conflict();
      // O_EXCL makes the creation fail if the name has appeared since the check above, even as a
      // link, so an existing file is not overwritten; EEXIST is then reported as the same
      // conflict.
      target = UniqueFd(::openat(folder.get(), name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 0644));
      if (!target.valid()) {
        if (errno == EEXIST) conflict();
        throw FileSystemError(QStringLiteral("Cannot open file for writing"), targetPath, errno);
      }
    }
    std::vector<char> buffer(kPayloadChunk);
    Sha256 digest;
    std::int64_t position = offsets[i];
    std::int64_t remaining = entry.bytes;
    while (remaining > 0) {
      const std::int64_t n = preadSomeFrom(fd.get(), buffer.data(), std::min(remaining, kPayloadChunk), position, file);
      // The length was right when the index was read, so this means that the file has become
      // shorter since.
      if (n == 0) throwInvalidBackup(QStringLiteral("备份内容被截断"));
      digest.update(buffer.data(), static_cast<std::size_t>(n));
      // Written before the digest is known: after a mismatch the bad file is still in the stage,
      // and only the exception tells the caller not to use it.
      if (target.valid()) writeAllTo(target.get(), buffer.data(), n, targetPath);
      remaining -= n;
      position += n;
    }
    if (hexDigest(digest.finish()) != entry.sha256) {
      throwInvalidBackup(QStringLiteral("备份素材校验失败：") + entry.path);
    }
    if (target.valid()) target.close(targetPath);
  });
  UniqueFd fd = openArchive(file);
  char extra = 0;
  // Looks for a byte past the last payload, which finds an archive that has grown since its length
  // was compared.
  if (preadSomeFrom(fd.get(), &extra, 1, end, file) != 0) throwInvalidBackup(QStringLiteral("备份尾部存在多余数据"));
}

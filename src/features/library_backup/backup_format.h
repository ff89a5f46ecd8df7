#pragma once
// The ".kolvanebackup" archive: its signature, its index (file list and the rows of both
// index files) and its payload, and the checks every read of an archive makes. An archive
// is untrusted input: lengths are checked before they are used, arithmetic on them cannot
// overflow, the index is strict UTF-8 JSON of bounded size and nesting, and every path and
// every id that becomes a file name is checked before anything uses it.
#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include "core/json/json.h"

inline constexpr std::int64_t kMaxBackupIndexBytes = 16 * 1024 * 1024;

// "KOLVANEBK01" and a line feed.
const QByteArray &backupMagic();

// The library's media folders in inventory order: pack_videos, follow_recordings, pack_covers.
const QStringList &backupMediaFolders();

// Bounds of a logical path. They keep every walk of a restored tree within a few dozen open
// folders, far below the usual limit of 1,024 descriptors; a segment longer than a file
// name may be (255 bytes) could never be written.
inline constexpr int kMaxLogicalPathSegments = 64;
inline constexpr int kMaxLogicalPathBytes = 1024;
inline constexpr int kMaxLogicalSegmentBytes = 255;

// A media path relative to the library root with "/" separators: 2 to 64 segments, at most
// 1,024 bytes of UTF-8 and 255 in each segment, the first segment a media folder name, no
// "\" or ":", no empty, "." or ".." segment, no control character.
bool isLogicalBackupPath(const QString &path);

// A text usable as one plain file-name component: non-empty, not "." or "..", no "/",
// "\" or ":", no control character, at most 200 bytes of UTF-8.
bool isPlainNameComponent(const QString &name);

struct BackupEntry {
  QString path;
  QString sha256;
  std::int64_t bytes = 0;
  bool operator==(const BackupEntry &) const = default;
};

using JsonRows = std::vector<Json>;

struct BackupManifest {
  std::vector<BackupEntry> files;
  JsonRows packs;
  JsonRows takes;
  std::int64_t totalBytes() const;
};

struct BackupArchive {
  BackupManifest manifest;
  std::int64_t payloadOffset = 0;
};

// The index object, compact UTF-8. metadata_too_large above 16 MiB.
QByteArray encodeBackupIndex(const BackupManifest &manifest);

// The header and manifest checks, in order; the first failing one decides the error.
// Reads no payload byte.
BackupArchive readBackupArchive(const QString &file);

// Called after each payload file was verified (and written when a stage is given).
using PayloadProgress = std::function<void(const BackupEntry &)>;

// Streams the payload in chunks of at most 64 KiB and verifies every digest. With a stage
// folder handle, every entry not in `reuse` is written below it (its folders made, a name
// already present is a conflict). Without one it only verifies.
void readBackupPayload(const QString &file, const BackupArchive &archive, int stageFd, const QString &stagePath,
                       const QSet<QString> &reuse);

// Every media path of a row, under the rules that the archive reader, the export and the
// restore share. Pack rows: "videoPath" (required), "coverPath", "compareVideoPath",
// "lastFollowRecordingPath", "motionDatasetPath" (optional: absent, null or "" is no path),
// and the "videoPath" of each element of an "angles" array (required). Take rows:
// "videoPath" and "referencePath" (required). A row that breaks them fails with
// invalid_backup: a required path absent, null or "" "索引缺少必需素材路径", a path that is
// not text "索引素材路径无效", an angle that is no object or has no text path "机位索引无效".
// `visit` gets every path there is (a non-empty text) and may replace it.
void forEachMediaPath(Json &row, bool takes, const std::function<void(Json &path)> &visit);

// Ids unique, non-empty texts, and each row accepted by its record reader. With
// `untrusted`, ids must also be plain name components in the form the repositories use for
// file names (isFileNameId).
void validateRows(const JsonRows &rows, bool takes, bool untrusted);

// The elements of an array of objects, copied; invalid_backup "索引必须为记录数组" otherwise.
JsonRows rowsOf(const Json &value);

// The folders above a logical path, lower-cased: "a/B/c" gives "a" and "a/b".
QStringList foldedFoldersOf(const QString &path);

QString hexDigest(const QByteArray &digest);

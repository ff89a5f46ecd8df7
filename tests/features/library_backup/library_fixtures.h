#pragma once
// Small libraries on disk for the backup tests: media files, index rows, and a listing
// of everything below a folder to compare before and after.
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include "core/json/json.h"
#include "features/library_backup/library_backup_exception.h"
#include "support/run_task.h"

namespace fixtures {

inline void writeBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
    throw std::runtime_error("cannot write " + path.toStdString());
  }
}

inline QByteArray readBytes(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

inline Json packRow(const std::string &id, const QString &videoPath) {
  Json row = Json::object();
  row["id"] = id;
  row["title"] = "舞段 " + id;
  row["videoPath"] = videoPath.toStdString();
  row["createdAt"] = "2026-01-02T03:04:05";
  return row;
}

// A valid alignment: sample 100 us after capture, reference advanced by the same.
inline Json alignmentRow(std::int64_t capture, std::int64_t sample, std::int64_t display) {
  Json a = Json::object();
  a["version"] = 1;
  a["method"] = "avcapture-host-to-avplayer-timebase";
  a["captureHostUs"] = capture;
  a["fileFirstFrameUs"] = 0;
  a["referenceAtCaptureUs"] = 0;
  a["referenceSpeed"] = jsonReal(1.0);
  a["sampleHostUs"] = sample;
  a["sampleReferenceUs"] = sample - capture;
  a["displayPositionUs"] = 0;
  a["displayHostUs"] = display;
  return a;
}

inline Json takeRow(const std::string &id, const std::string &packId, const QString &videoPath,
                    const QString &referencePath) {
  Json row = Json::object();
  row["id"] = id;
  row["packId"] = packId;
  row["videoPath"] = videoPath.toStdString();
  row["referencePath"] = referencePath.toStdString();
  row["createdAt"] = "2026-01-02T03:04:05";
  row["referenceStartMs"] = 0;
  row["referenceEndMs"] = 1000;
  row["referenceSpeed"] = jsonReal(1.0);
  return row;
}

inline void writeIndex(const QString &root, const char *name, const Json &rows) {
  writeBytes(root + "/" + name, dumpJsonBytes(rows));
}

inline Json readIndex(const QString &root, const char *name) {
  const QByteArray text = readBytes(root + "/" + name);
  return text.isEmpty() ? Json::array() : parseJson(text);
}

// A library of two packs (one with cover, comparison video and angle) and one take.
// `tag` makes ids and contents differ between libraries.
inline void makeLibrary(const QString &root, const std::string &tag, int mediaBytes = 1000) {
  const QString t = QString::fromStdString(tag);
  const auto media = [&](const QString &rel, char fill) {
    writeBytes(root + "/" + rel, QByteArray(mediaBytes, fill) + t.toUtf8());
    return root + "/" + rel;
  };
  Json first = packRow("pack_" + tag + "1", media("pack_videos/" + t + "1.mp4", 'a'));
  first["coverPath"] = media("pack_covers/" + t + "1.jpg", 'c').toStdString();
  first["compareVideoPath"] = media("pack_videos/" + t + "1_compare.mp4", 'd').toStdString();
  Json angle = Json::object();
  angle["id"] = "angle_1";
  angle["label"] = "侧面";
  angle["videoPath"] = media("pack_videos/" + t + "1_angle.mp4", 'e').toStdString();
  first["angles"] = Json::array({angle});
  const Json second = packRow("pack_" + tag + "2", media("pack_videos/" + t + "2.mp4", 'b'));
  writeIndex(root, "packs_index.json", Json::array({first, second}));
  Json take = takeRow("take_" + tag + "1", "pack_" + tag + "1", media("follow_recordings/take_" + t + "1.mp4", 'f'),
                      root + "/pack_videos/" + t + "1.mp4");
  take["alignment"] = alignmentRow(5000000, 5000100, 4000000);
  writeIndex(root, "takes_index.json", Json::array({take}));
}

// Relative path to content of every regular file below a folder (links as "-> target").
inline std::map<QString, QByteArray> listing(const QString &folder) {
  std::map<QString, QByteArray> out;
  const QDir base(folder);
  std::function<void(const QString &)> walk = [&](const QString &dir) {
    for (const QFileInfo &info :
         QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
      const QString rel = base.relativeFilePath(info.filePath());
      if (info.isSymLink()) {
        out[rel] = "-> " + info.symLinkTarget().toUtf8();
      } else if (info.isDir()) {
        walk(info.filePath());
      } else {
        out[rel] = readBytes(info.filePath());
      }
    }
  };
  walk(folder);
  return out;
}

// The media files only (index companions and restore leftovers left out).
inline std::map<QString, QByteArray> mediaListing(const QString &root) {
  std::map<QString, QByteArray> out;
  for (const auto &[path, bytes] : listing(root)) {
    if (path.startsWith("pack_videos/") || path.startsWith("pack_covers/") || path.startsWith("follow_recordings/")) {
      out[path] = bytes;
    }
  }
  return out;
}

inline std::set<std::string> idsOf(const Json &rows) {
  std::set<std::string> ids;
  for (const Json &row : rows) ids.insert(row.at("id").get<std::string>());
  return ids;
}

// An archive as a hostile tool could write it: the given files (logical path, bytes) and
// index rows, laid out in the archive format with correct lengths and digests.
inline QByteArray craftedArchive(const std::vector<std::pair<QString, QByteArray>> &files, const Json &packs,
                                 const Json &takes = Json::array()) {
  Json list = Json::array();
  QByteArray payload;
  for (const auto &[path, bytes] : files) {
    Json file = Json::object();
    file["path"] = path.toStdString();
    file["bytes"] = bytes.size();
    file["sha256"] = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
    list.push_back(file);
    payload += bytes;
  }
  Json index = Json::object();
  index["schemaVersion"] = 1;
  index["clockOrigin"] = "relative-capture";
  index["files"] = list;
  index["packs"] = packs;
  index["takes"] = takes;
  const QByteArray text = dumpJsonBytes(index);
  QByteArray out("KOLVANEBK01\n");
  for (int shift = 24; shift >= 0; shift -= 8) out.append(char((text.size() >> shift) & 0xFF));
  return out + text + payload;
}

// The failure of a task as (code, message); empty when it succeeded.
template <typename T>
std::pair<QString, QString> failureOf(QCoro::Task<T> task) {
  try {
    runTask(std::move(task));
  } catch (const LibraryBackupException &e) {
    return {e.code(), e.message()};
  }
  return {};
}

}  // namespace fixtures

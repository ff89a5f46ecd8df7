#pragma once
// A library on disk for the benchmarks: packs with covers as the thumbnail tool writes
// them, and a thumbnail service that makes none.
#include <optional>
#include <string>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>
#include <QCoroTask>

#include "core/json/json.h"
#include "infrastructure/media/video_thumbnail_service.h"

namespace bench_library {

// No covers: the benchmarks never look at them.
class NoCovers : public VideoThumbnailService {
 public:
  QCoro::Task<std::optional<QString>> generate(QString, QString, QString) override { co_return std::nullopt; }
  QCoro::Task<QString> coversDir(QString root) override { co_return root + "/pack_covers"; }
  QCoro::Task<void> deleteCover(std::optional<QString>) override { co_return; }
};

// Makes `root` and, when `packs` is above 0, writes that many packs into it, each with a
// 640 x 360 JPEG cover and an empty stand-in video file, and their index.
inline void writeLibrary(const QString &root, int packs) {
  QDir().mkpath(root);
  if (packs == 0) return;
  QDir().mkpath(root + "/pack_videos");
  QDir().mkpath(root + "/pack_covers");
  QImage cover(640, 360, QImage::Format_RGB32);
  Json list = Json::array();
  for (int i = 0; i < packs; ++i) {
    const std::string id = "pack_" + std::to_string(1767000000000LL + i);
    const QString video = root + "/pack_videos/" + QString::fromStdString(id) + ".mp4";
    QFile(video).open(QIODevice::WriteOnly);
    const QString coverPath = root + "/pack_covers/" + QString::fromStdString(id) + ".jpg";
    cover.fill(QColor::fromHsv(i * 37 % 360, 160, 200));
    cover.save(coverPath, "JPEG", 85);
    list.push_back({{"id", id},
                    {"title", "舞段 " + std::to_string(i)},
                    {"videoPath", video.toStdString()},
                    {"createdAt", "2026-12-01T10:00:00.000"},
                    {"lastSpeed", jsonReal(i % 2 ? 0.75 : 1.0)},
                    {"lastPositionMs", i * 1000},
                    {"coverPath", coverPath.toStdString()},
                    {"tags", Json::array({"本地"})}});
  }
  QFile index(root + "/packs_index.json");
  index.open(QIODevice::WriteOnly);
  index.write(dumpJsonBytes(list));
}

}  // namespace bench_library

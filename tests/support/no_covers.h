#pragma once
// A thumbnail service that makes no covers, for tests that never look at them.
#include <optional>

#include <QString>
#include <QCoroTask>

#include "infrastructure/media/video_thumbnail_service.h"

namespace fixtures {

class NoCovers : public VideoThumbnailService {
 public:
  QCoro::Task<std::optional<QString>> generate(QString, QString, QString) override { co_return std::nullopt; }
  QCoro::Task<QString> coversDir(QString root) override { co_return root + "/pack_covers"; }
  QCoro::Task<void> deleteCover(std::optional<QString>) override { co_return; }
};

}  // namespace fixtures

/*
 * Answers requests for covers from a cache and fills the gaps with decodes on a pool of two
 * threads. image() looks in the cache and starts run() for a missing key; run() stores the result
 * and emits ready(), after which the same request finds it. The cache and running_ are not locked:
 * only the decode itself leaves the object's thread.
 */
#include "features/media_library/cover_image_loader.h"

#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QtConcurrent>
#include <QCoroFuture>

namespace {
// About 48 MB of decoded covers.
constexpr int kCacheBytes = 48 * 1024 * 1024;
}  // namespace

CoverImageLoader::CoverImageLoader(QObject *parent) : QObject(parent), cache_(kCacheBytes) {
  pool_.setMaxThreadCount(2);
}

CoverImageLoader::~CoverImageLoader() { pool_.waitForDone(); }

QString CoverImageLoader::stampOf(const QString &path) {
  const QFileInfo info(path);
  return QStringLiteral("%1|%2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
}

QString CoverImageLoader::keyOf(const QString &path, const QString &stamp, QSize box) {
  return QStringLiteral("%1|%2|%3x%4").arg(path, stamp).arg(box.width()).arg(box.height());
}

CoverImageLoader::Result CoverImageLoader::cached(const QString &path, const QString &stamp, QSize box) {
  if (box.isEmpty()) return {};
  if (QImage *found = cache_.object(keyOf(path, stamp, box))) {
    // A stored null image records a failed decode, so the file is not tried again until its stamp
    // or the box changes or the entry is evicted.
    if (found->isNull()) return {State::Failed, {}};
    return {State::Ready, *found};
  }
  return {};
}

CoverImageLoader::Result CoverImageLoader::image(const QString &path, const QString &stamp, QSize box) {
  const Result result = cached(path, stamp, box);
  if (result.state != State::Pending || box.isEmpty()) return result;
  const QString key = keyOf(path, stamp, box);
  if (!running_.contains(key)) run(key, path, box);
  return {};
}

QImage CoverImageLoader::decode(const QString &path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty()) reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Catches images whose size was unknown beforehand or whose sides were swapped by the rotation:
  // 400x300 turned to 300x400 becomes 225x300 in a 400x300 box.
  if (image.width() > box.width() || image.height() > box.height()) {
    image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Takes its arguments by value because it outlives the caller's references. The key is entered
// before the first suspension, so a repeated request starts no second decode.
QCoro::Task<void> CoverImageLoader::run(QString key, QString path, QSize box) {
  QPointer<CoverImageLoader> self = this;
  running_.insert(key);
  QFuture<QImage> future = QtConcurrent::run(&pool_, &CoverImageLoader::decode, path, box);
  const QImage image = co_await future;
  if (!self) co_return;
  running_.remove(key);
  // A null image has 0 bytes and is given cost 1.
  const int cost = std::max<qsizetype>(1, image.sizeInBytes());
  cache_.insert(key, new QImage(image), cost);
  emit ready(path);
}

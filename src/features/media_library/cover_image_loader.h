#pragma once
// Decodes cover images on worker threads, already scaled to the size they are
// drawn at, and keeps the recent ones. The UI thread only draws finished images.
#include <QCache>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>
#include <QThreadPool>
#include <QCoroTask>

class CoverImageLoader : public QObject {
  Q_OBJECT
 public:
  explicit CoverImageLoader(QObject *parent = nullptr);
  ~CoverImageLoader() override;

  enum class State { Pending, Ready, Failed };
  struct Result {
    State state = State::Pending;
    QImage image;
  };

  // The image of `path` fitted inside `box` (device pixels) without cropping. When it
  // is not decoded yet, a decode starts and ready() follows. `stamp` names the file's
  // version (see stampOf): a remade cover under the same path is decoded again.
  Result image(const QString &path, const QString &stamp, QSize box);
  // The same without starting a decode: pending while none has finished.
  Result cached(const QString &path, const QString &stamp, QSize box);
  static QString stampOf(const QString &path);

  // The decode of one image: fitted inside `box`, or a null image when the file
  // cannot be read as an image.
  static QImage decode(const QString &path, QSize box);

 signals:
  void ready(const QString &path);

 private:
  static QString keyOf(const QString &path, const QString &stamp, QSize box);
  QCoro::Task<void> run(QString key, QString path, QSize box);

  QThreadPool pool_;
  QCache<QString, QImage> cache_;
  QSet<QString> running_;
};

#pragma once
// The decoded frame a loop shows, and the widget that draws it.
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

// Holds the image on show and tells its views when it changes.
class LoopFrame : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  const QImage &image() const { return image_; }
  bool isEmpty() const { return image_.isNull(); }
  void setImage(const QImage &image);
  // Drops the image for good; later images are ignored.
  void dispose();

 signals:
  void changed();

 private:
  QImage image_;
  bool disposed_ = false;
};

// The frame fitted entirely into the widget, centred, flipped horizontally when mirrored;
// nothing while there is no frame.
class LoopFrameView : public QWidget {
  Q_OBJECT
 public:
  LoopFrameView(LoopFrame *frame, bool mirrored, QWidget *parent = nullptr);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QPointer<LoopFrame> frame_;
  bool mirrored_;
};

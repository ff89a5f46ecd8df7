#pragma once
// Where a player hands its decoded frames: a view that draws them. The players live
// below the UI, so they make their views through a factory that the UI layer
// registers, and talk to them only through this interface.
#include <functional>

#include <QImage>
#include <QSize>

class QWidget;

class VideoFrameSink {
 public:
  virtual ~VideoFrameSink() = default;
  // The frame to draw from now on.
  virtual void setFrame(const QImage &frame) = 0;
  virtual void setMirrored(bool mirrored) = 0;
  // Told the device-pixel box the frames are drawn into (the view's size, times its
  // zoom) now and whenever it changes; an empty box while the view is hidden. The
  // player renders its frames no larger than that.
  virtual void setBoxListener(std::function<void(QSize)> listener) { (void)listener; }
};

// Makes a view that is also a VideoFrameSink.
using VideoFrameViewFactory = std::function<QWidget *(QWidget *parent)>;

// Set by the UI layer; a later call replaces the factory.
void registerVideoFrameViewFactory(VideoFrameViewFactory factory);
// A new view, or null when no factory is registered.
QWidget *makeVideoFrameView(QWidget *parent = nullptr);
// The view's sink; null when the widget is not a frame view.
VideoFrameSink *videoFrameSinkOf(QWidget *view);

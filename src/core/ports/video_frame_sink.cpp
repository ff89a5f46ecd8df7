/*
 * Keeps one process-wide view factory, which registration replaces and each request for a view
 * calls.
 */
#include "core/ports/video_frame_sink.h"

#include <QWidget>

namespace {
VideoFrameViewFactory &storedFactory() {
  // Built on first use, so registration during another file's static initialisation finds it
  // constructed.
  static VideoFrameViewFactory factory;
  return factory;
}
}  // namespace

void registerVideoFrameViewFactory(VideoFrameViewFactory factory) { storedFactory() = std::move(factory); }

QWidget *makeVideoFrameView(QWidget *parent) { return storedFactory() ? storedFactory()(parent) : nullptr; }

VideoFrameSink *videoFrameSinkOf(QWidget *view) { return dynamic_cast<VideoFrameSink *>(view); }

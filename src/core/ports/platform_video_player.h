#pragma once
// The platform's video playback component as the player adapter sees it: one
// local file per instance, asynchronous control, a change signal for the
// adapter's listener and a widget that shows its frames.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QSize>
#include <QString>
#include <QCoroTask>

class QWidget;

// How the video reaches the screen: drawn by our own widget from rendered
// frames (texture) or shown as a view of its own (platform view).
enum class VideoViewKind { texture, platformView };

class PlatformVideoPlayer : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~PlatformVideoPlayer() override = default;

  // Opens the file; fails when the component cannot play it.
  virtual QCoro::Task<void> initialize() = 0;
  virtual bool isInitialized() const = 0;
  // The component's own error text, none while it has none.
  virtual std::optional<QString> errorDescription() const = 0;

  virtual QCoro::Task<void> setLooping(bool looping) = 0;
  // 0.0 (silent) to 1.0.
  virtual QCoro::Task<void> setVolume(double volume) = 0;
  virtual QCoro::Task<void> setPlaybackSpeed(double speed) = 0;
  // Exact seek; done when the frame at the position is ready.
  virtual QCoro::Task<void> seekTo(std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> pause() = 0;

  virtual std::chrono::milliseconds position() const = 0;
  // A fresh position query; none when the component cannot answer.
  virtual QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() = 0;
  virtual std::chrono::milliseconds duration() const = 0;
  // The video's natural size; empty until known.
  virtual QSize size() const = 0;
  virtual bool isPlaying() const = 0;

  // A new widget showing this player's frames, flipped horizontally when
  // mirrored; the caller owns it.
  virtual QWidget *createView(bool mirrored, QWidget *parent = nullptr) = 0;

  // Ends playback and frees the component; no other call follows.
  virtual QCoro::Task<void> dispose() = 0;

 signals:
  // Playing state, position, size, error or initialisation changed.
  void changed();
};

using PlatformVideoPlayerFactory =
    std::function<std::shared_ptr<PlatformVideoPlayer>(const QString &path, VideoViewKind kind)>;

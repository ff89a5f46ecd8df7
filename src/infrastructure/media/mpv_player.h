#pragma once
// The video playback component on libmpv: one local file per instance, frames
// rendered by mpv's software renderer into images that our widget draws. Each
// player renders on a thread of its own; the UI thread only takes the newest
// finished frame and draws it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include "core/completion.h"
#include "core/ports/platform_video_player.h"

struct mpv_handle;
struct mpv_render_context;
struct mpv_event;

class MpvPlayer : public PlatformVideoPlayer {
  Q_OBJECT
 public:
  // The audio output every new player uses: empty for mpv's automatic choice,
  // "null" where there is no sound device (tests, benches).
  static void setAudioOutput(const QString &output);

  // Only an absolute path to an existing regular file is accepted; anything
  // else is refused with VideoSourceRejected by initialize().
  explicit MpvPlayer(QString path, VideoViewKind kind = VideoViewKind::texture, QObject *parent = nullptr);
  ~MpvPlayer() override;

  QCoro::Task<void> initialize() override;
  bool isInitialized() const override { return initialized_; }
  std::optional<QString> errorDescription() const override { return error_; }

  QCoro::Task<void> setLooping(bool looping) override;
  QCoro::Task<void> setVolume(double volume) override;
  // 0.2x to 5x (see core/playback_speed.h); anything else fails with a StateError.
  QCoro::Task<void> setPlaybackSpeed(double speed) override;
  // Shows the last frame whose time is at or before the position; while paused
  // there, the position reads back as given (also inside the last frame, which is
  // not the end: only playback that runs to the end is).
  QCoro::Task<void> seekTo(std::chrono::milliseconds position) override;
  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;

  std::chrono::milliseconds position() const override;
  QCoro::Task<std::optional<std::chrono::milliseconds>> queryPosition() override;
  std::chrono::milliseconds duration() const override;
  QSize size() const override { return size_; }
  bool isPlaying() const override;

  QWidget *createView(bool mirrored, QWidget *parent = nullptr) override;
  QCoro::Task<void> dispose() override;

  VideoViewKind viewKind() const { return kind_; }
  double playbackSpeed() const { return speed_; }
  // The frame drawn last, and how many frames were drawn so far.
  QImage currentFrame() const { return frame_; }
  std::uint64_t renderedFrames() const { return renderedFrames_; }

 signals:
  void frameRendered();

 private:
  struct Request {
    Completion<void> done;
    bool untilRestart = false;  // a seek: done at the playback restart that follows
  };

  void createCore();
  void destroyCore();
  void releaseRenderContext();
  void ensureOpen() const;
  Completion<void> command(const QStringList &args, bool untilRestart = false);
  Completion<void> setProperty(const char *name, double value);
  Completion<void> setProperty(const char *name, bool value);
  Completion<void> setProperty(const char *name, const char *value);
  std::uint64_t addRequest(bool untilRestart);
  void failAll(const QString &reason);

  Q_INVOKABLE void drainEvents();
  // The render thread finished a frame: it becomes the current one.
  void takeFrame();
  void handleEvent(const mpv_event &event);
  void onTick();
  void applyRenderBox();
  void updateTicking();
  // Playback that was asked to play and reached the end of the file.
  void noteEnd();
  Completion<void> seekCommand(const QStringList &args);
  static void wakeup(void *context);

  QString path_;
  VideoViewKind kind_;
  mpv_handle *mpv_ = nullptr;
  mpv_render_context *render_ = nullptr;
  std::atomic<bool> drainQueued_{false};

  bool started_ = false;
  bool disposed_ = false;
  bool initialized_ = false;
  bool fileLoaded_ = false;
  std::optional<QString> error_;
  Completion<void> loaded_;
  Completion<void> firstFrame_;

  std::uint64_t nextRequest_ = 100;
  std::map<std::uint64_t, Request> requests_;
  std::vector<Completion<void>> restartWaiters_;

  double timePos_ = 0.0;
  double duration_ = 0.0;
  bool paused_ = true;
  bool eof_ = false;               // mpv shows the last frame and has nothing more to play
  bool playRequested_ = false;     // play() was the last of play() and pause()
  bool ranToEnd_ = false;          // playback ran to the end (a seek to the end does not count)
  std::optional<std::int64_t> seekTarget_;  // ms of a paused exact seek, reported as the position
  std::uint64_t seekGeneration_ = 0;
  double speed_ = 1.0;
  QSize size_;
  QTimer ticker_;

  class FrameRenderer;
  std::unique_ptr<FrameRenderer> renderer_;
  QImage frame_;
  std::uint64_t renderedFrames_ = 0;
  std::map<const QWidget *, QSize> viewBoxes_;
};

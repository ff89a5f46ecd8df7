#pragma once
// The player interface of the practice screen. Listeners (the `changed`
// signal) are told after every change of playing state, position source, error
// or view.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QObject>
#include <QString>
#include <QCoroTask>

#include "core/ports/practice_loop_engine.h"
#include "core/time/recording_alignment.h"

class QWidget;

class MediaPlayerController : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~MediaPlayerController() override = default;

  virtual QCoro::Task<void> open(QString path) = 0;
  virtual void cancelPendingOpen() = 0;
  virtual QCoro::Task<void> release() = 0;

  virtual QCoro::Task<void> play() = 0;
  virtual QCoro::Task<void> pause() = 0;
  virtual QCoro::Task<void> seek(std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<void> setSpeed(double speed) = 0;
  virtual QCoro::Task<void> setMuted(bool muted) = 0;

  virtual std::chrono::milliseconds position() const = 0;
  virtual std::chrono::milliseconds duration() const = 0;
  virtual bool isPlaying() const = 0;
  virtual bool isInitialized() const = 0;
  // The playback speed last set (1.0 = normal).
  virtual double speed() const = 0;
  virtual std::optional<QString> lastError() const = 0;
  virtual std::optional<double> sourceAspectRatio() const = 0;

  virtual QCoro::Task<std::chrono::milliseconds> samplePosition() = 0;
  virtual QCoro::Task<std::chrono::milliseconds> capturePausedPosition() = 0;
  // None when no alignment can be measured.
  virtual QCoro::Task<std::optional<RecordingAlignment>> captureRecordingAlignment() = 0;

  virtual QCoro::Task<void> configurePracticeLoop(std::optional<LoopRange> range) = 0;
  virtual QCoro::Task<bool> preparePracticePlayback(std::chrono::milliseconds startPosition) = 0;
  virtual QCoro::Task<bool> prepareComparisonPlayback(MediaPlayerController *other,
                                                      std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<void> endComparisonPlayback() = 0;
  virtual QCoro::Task<void> prepareSynchronizedStart(std::chrono::milliseconds position) = 0;
  virtual QCoro::Task<bool> synchronizeStart(bool loopRestart, std::chrono::milliseconds position) = 0;

  // A new widget showing the video; the caller owns it.
  virtual QWidget *buildView(bool mirrored) = 0;

 signals:
  void changed();
};

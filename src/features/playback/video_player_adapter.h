#pragma once
// The one implementation of MediaPlayerController: a local video file played by
// the platform player, with a gapless loop engine swapped in for short A/B
// ranges and a converted copy opened when the platform player refuses a file.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

#include "core/ports/compatible_video_conversion.h"
#include "core/ports/platform_video_player.h"
#include "core/ports/practice_loop_engine.h"
#include "features/playback/media_player_controller.h"

// What an adapter is built from.
struct VideoPlayerServices {
  PlatformVideoPlayerFactory createPlayer;
  PracticeLoopFactory createLoop;
  LoopWarmUpFactory warmUpLoop;  // may be empty: then a range is cut when it first plays
  // May be empty: then play waits for the loop's cut. Otherwise a range whose clip is not
  // cut yet plays on the player at once, and its loop takes over at B.
  LoopClipLookup loopClipKept;
  CompatibleVideoFactory createConversion;
};

class VideoPlayerAdapter : public MediaPlayerController {
  Q_OBJECT
 public:
  // Longest clip the loop engine prepares, from its origin to B.
  static constexpr std::int64_t kMaxLoopSpanMs = 90000;

  VideoPlayerAdapter(std::optional<bool> preferPlatformView, VideoPlayerServices services,
                     QObject *parent = nullptr);
  ~VideoPlayerAdapter() override;

  QCoro::Task<void> open(QString path) override;
  void cancelPendingOpen() override;
  QCoro::Task<void> release() override;

  QCoro::Task<void> play() override;
  QCoro::Task<void> pause() override;
  QCoro::Task<void> seek(std::chrono::milliseconds position) override;
  QCoro::Task<void> setSpeed(double speed) override;
  QCoro::Task<void> setMuted(bool muted) override;

  std::chrono::milliseconds position() const override;
  std::chrono::milliseconds duration() const override;
  bool isPlaying() const override;
  bool isInitialized() const override;
  std::optional<QString> lastError() const override;
  std::optional<double> sourceAspectRatio() const override;

  QCoro::Task<std::chrono::milliseconds> samplePosition() override;
  QCoro::Task<std::chrono::milliseconds> capturePausedPosition() override;
  QCoro::Task<std::optional<RecordingAlignment>> captureRecordingAlignment() override;

  QCoro::Task<void> configurePracticeLoop(std::optional<LoopRange> range) override;
  QCoro::Task<bool> preparePracticePlayback(std::chrono::milliseconds startPosition) override;
  QCoro::Task<bool> prepareComparisonPlayback(MediaPlayerController *other,
                                              std::chrono::milliseconds position) override;
  QCoro::Task<void> endComparisonPlayback() override;
  QCoro::Task<void> prepareSynchronizedStart(std::chrono::milliseconds position) override;
  QCoro::Task<bool> synchronizeStart(bool loopRestart, std::chrono::milliseconds position) override;
  // Always false here; the caller restarts playback itself.
  QCoro::Task<bool> tryLoopRestart(std::function<bool()> shouldContinue);
  // Playback on the player has reached B and a loop prepared at A waits for it: the loop
  // plays on from A now, without a seek. Whether it did.
  bool handOverAtEnd();

  QWidget *buildView(bool mirrored) override;

  // State the practice screen and the view read.
  const std::optional<QString> &path() const { return path_; }
  std::optional<LoopRange> loopRange() const { return loopRange_; }
  std::optional<LoopRange> failedLoopRange() const { return failedLoopRange_; }
  int viewRevision() const { return viewRevision_; }
  PracticeLoopEngine *activeLoop() const { return activeLoop_.get(); }
  PracticeLoopEngine *preparingLoop() const { return preparingLoop_.get(); }
  // The loop that takes over at B, while the player plays the range's first pass.
  PracticeLoopEngine *waitingLoop() const { return waitingLoop_.get(); }
  bool waitingLoopReady() const { return waitingLoop_ && waitingLoopReady_; }
  // Whether play from `position` finds the range's clip cut (always true without a lookup).
  bool loopClipReady(std::chrono::milliseconds position) const;
  bool warmingUpLoop() const { return warmUp_ != nullptr; }
  std::optional<bool> preferPlatformView() const { return preferPlatformView_; }
  PlatformVideoPlayer *controller() const { return controller_.get(); }
  bool muted() const { return muted_; }
  double speed() const override { return speed_; }
  bool released() const { return released_; }
  bool converting() const { return converting_; }
  int openGeneration() const { return openGeneration_; }

 signals:
  // `viewRevision` moved: a loop engine became active or was ended.
  void viewRevisionChanged();

 private:
  QCoro::Task<void> openFile(QString file);
  QCoro::Task<void> openConverted(QString file, int generation);
  QCoro::Task<bool> prepareLoop(LoopRange range, std::chrono::milliseconds startPosition);
  QCoro::Task<void> endLoop(bool resume);
  void cancelLoopPreparation();
  bool loopable(LoopRange range, std::chrono::milliseconds startPosition) const;
  std::shared_ptr<PracticeLoopEngine> createLoop(LoopRange range);
  // Prepares a loop of the range at A to take over when playback reaches B.
  void waitForEnd(LoopRange range);
  QCoro::Task<void> prepareWaitingLoop(std::shared_ptr<PracticeLoopEngine> loop, QString source);
  void cancelWaitingLoop();
  // Starts cutting the loop range in the background (none without a range or a file).
  void warmUpLoop();
  QCoro::Task<void> disposeInner();
  void notify();
  void bumpViewRevision();
  void onTick();

  VideoPlayerServices services_;
  std::optional<QString> path_;
  std::optional<LoopRange> loopRange_;
  int speedGeneration_ = 0;
  int viewRevision_ = 0;
  std::shared_ptr<PracticeLoopEngine> activeLoop_;
  std::shared_ptr<PracticeLoopEngine> preparingLoop_;
  std::shared_ptr<PracticeLoopEngine> waitingLoop_;
  bool waitingLoopReady_ = false;
  std::shared_ptr<LoopWarmUp> warmUp_;
  std::optional<LoopRange> failedLoopRange_;
  std::optional<bool> preferPlatformView_;
  std::shared_ptr<PlatformVideoPlayer> controller_;
  bool muted_ = true;
  double speed_ = 1.0;
  bool released_ = false;
  std::shared_ptr<CompatibleVideoConversion> conversion_;
  bool converting_ = false;
  int openGeneration_ = 0;
  std::optional<QString> ownError_;
  bool listenersDisposed_ = false;
};

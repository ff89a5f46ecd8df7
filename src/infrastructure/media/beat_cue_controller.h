#pragma once
// Sends planned beat batches, in order and never overlapping, over the
// "kolvane/beat_cues" channel to a native click player.
#include <deque>
#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include "infrastructure/channels/method_channel.h"
#include "infrastructure/media/beat_cue_planner.h"

class BeatCueController : public QObject {
  Q_OBJECT
 public:
  static const QString kChannelName;

  BeatCueController(BinaryMessenger *messenger, std::function<void()> onUnavailable, QObject *parent = nullptr);

  void update(std::optional<double> bpm, std::optional<int64_t> count1Ms, std::optional<int64_t> loopEndMs,
              std::optional<int64_t> loopStartMs, int64_t positionMs, double speed);
  void stop();
  void dispose();

  const QString &owner() const { return owner_; }
  bool activated() const { return activated_; }
  bool disposed() const { return disposed_; }
  // True when no send is queued or running.
  bool idle() const { return !sending_ && queue_.empty(); }
  const BeatCuePlanner &planner() const { return planner_; }

 private:
  void enqueue(BeatCueBatch batch);
  QCoro::Task<void> drain();
  QCoro::Task<void> send(BeatCueBatch batch);
  QCoro::Task<void> invoke(QString method, QVariantMap arguments);
  double nowMs() const;

  MethodChannel channel_;
  QString owner_;
  std::function<void()> onUnavailable_;
  BeatCuePlanner planner_;
  QElapsedTimer clock_;
  std::deque<BeatCueBatch> queue_;
  bool sending_ = false;
  bool activated_ = false;
  bool disposed_ = false;
};

// Automatic tempo analysis is not available on this platform.
class BeatAnalysisService {
 public:
  QCoro::Task<QVariantMap> analyzeVideo(QString videoPath) const;
};

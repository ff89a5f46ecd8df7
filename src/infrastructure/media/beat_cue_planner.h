#pragma once
// Turns playback-position samples into batches of upcoming beats, so that clicks
// can be scheduled ahead of time and land on the beat.
#include <cstdint>
#include <optional>
#include <vector>

#include <QVariantMap>

struct BeatCueEvent {
  int64_t index = 0;     // beat number counted from count one (beat 0)
  double delayMs = 0.0;  // wall-clock milliseconds from now until the beat

  bool accent() const { return index % 8 == 0; }
  QVariantMap toMap() const;
};

struct BeatCueBatch {
  int64_t revision = 0;
  std::vector<BeatCueEvent> events;
  bool stop = false;
};

class BeatCuePlanner {
 public:
  std::optional<BeatCueBatch> update(std::optional<double> bpm, std::optional<int64_t> count1Ms,
                                     std::optional<int64_t> loopEndMs, std::optional<int64_t> loopStartMs,
                                     int64_t positionMs, double nowMs, double speed);
  BeatCueBatch stop();

  int64_t revision() const { return revision_; }
  bool active() const { return active_; }
  int64_t lastIndex() const { return lastIndex_; }

 private:
  struct Inputs {
    double bpm;
    int64_t count1Ms;
    double speed;
    std::optional<int64_t> loopStartMs;
    std::optional<int64_t> loopEndMs;
    bool operator==(const Inputs &) const = default;
  };

  int64_t revision_ = 0;
  std::optional<int64_t> lastPositionMs_;
  std::optional<double> lastNowMs_;
  std::optional<double> lastMoveMs_;
  std::optional<Inputs> lastInputs_;
  bool active_ = false;
  int64_t lastIndex_ = -1;
};

#pragma once
// The gapless A/B loop engine as the player adapter drives it: prepared once for
// one range, then played instead of the platform player until it is disposed.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <QString>
#include <QCoroTask>

class QWidget;

struct LoopRange {
  std::int64_t startMs = 0;
  std::int64_t endMs = 0;
  friend bool operator==(const LoopRange &, const LoopRange &) = default;
};

class PracticeLoopEngine {
 public:
  virtual ~PracticeLoopEngine() = default;

  virtual LoopRange range() const = 0;
  // Cuts the range of the source and gets the first frame ready; fails with a
  // StateError. Disposal during the preparation makes it fail.
  virtual QCoro::Task<void> prepare(QString source, std::chrono::milliseconds startPosition, bool muted,
                                    double rate) = 0;
  // The next four throw StateError when the audio output refuses.
  virtual void play() = 0;
  virtual void pause() = 0;
  virtual void seek(std::chrono::milliseconds position) = 0;
  virtual void setRate(double rate) = 0;
  virtual void setMuted(bool muted) = 0;
  // Once only; later calls do nothing.
  virtual void dispose() = 0;

  virtual bool playing() const = 0;
  virtual std::chrono::milliseconds position() const = 0;
  // origin <= position (whole ms) < B.
  virtual bool contains(std::chrono::milliseconds position) const = 0;
  // A new widget showing the loop's frames; the caller owns it.
  virtual QWidget *view(bool mirrored) = 0;
};

// A cut of a range started before its loop is wanted, so that the loop's prepare finds
// the clip ready. Dropping the handle cancels a cut that nothing else waits for.
class LoopWarmUp {
 public:
  virtual ~LoopWarmUp() = default;
};

// (source, range, position, onFailed) -> a handle for the clip a loop started at the
// position would play; onFailed is told once when the cut fails.
using LoopWarmUpFactory =
    std::function<std::shared_ptr<LoopWarmUp>(const QString &source, LoopRange range, std::chrono::milliseconds position,
                                              std::function<void()> onFailed)>;

// (source, range, position) -> whether a loop of the range started at the position finds
// its clip cut already, and so starts within moments instead of after a cut.
using LoopClipLookup =
    std::function<bool(const QString &source, LoopRange range, std::chrono::milliseconds position)>;

// (range, onChanged) -> a new engine; onChanged tells the owner about playing
// state and position changes.
using PracticeLoopFactory =
    std::function<std::shared_ptr<PracticeLoopEngine>(LoopRange range, std::function<void()> onChanged)>;

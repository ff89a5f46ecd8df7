#pragma once
// Gapless playback of one A/B range of a video. ffmpeg cuts the range once into JPEG frames,
// a frame index and 48 kHz stereo PCM; the loop audio library plays the PCM from the start
// position to B once and then [A, B) forever; a 12 ms timer shows the frame for the audio
// position, decoding only the few frames around it.
//
// The owner keeps the object alive until prepare() has finished; dispose() makes a pending
// prepare() fail soon (it kills ffmpeg).
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QCoroTask>

#include "core/ports/practice_loop_engine.h"
#include "infrastructure/media/loop_clip_cache.h"
#include "infrastructure/media/loop_cut.h"
#include "infrastructure/media/loop_frame_index.h"
#include "infrastructure/media/loop_frame_view.h"

class QWidget;
class TranscoderRun;

class GaplessPracticeLoop : public QObject, public PracticeLoopEngine {
  Q_OBJECT
 public:
  GaplessPracticeLoop(LoopRange range, std::function<void()> onChanged, LoopTranscoder transcoder = {});
  ~GaplessPracticeLoop() override;

  // Starts the cut that a loop of the range started at `start` needs, in the background;
  // from A when the lead-in from `start` would make the clip too long (playback returns
  // through A then). None for a file that is not there or a range too long to loop.
  static std::shared_ptr<LoopWarmUp> warmUp(const QString &source, LoopRange range, std::chrono::milliseconds start,
                                            std::function<void()> onFailed, LoopTranscoder transcoder = {});

  // Whether a loop of the range started at `start` finds its clip kept, so that its
  // prepare reads no more than memory.
  static bool clipKept(const QString &source, LoopRange range, std::chrono::milliseconds start);

  // Cuts the clip, loads its sound and decodes the first frames. Fails with a StateError
  // (Chinese text), a LoopFrameIndex::FormatError, or the failure to open the audio library.
  QCoro::Task<void> prepare(QString source, std::chrono::milliseconds start, bool muted, double rate) override;

  // Failures are StateErrors.
  void play() override;
  void pause() override;
  void seek(std::chrono::milliseconds position) override;
  void setRate(double rate) override;
  void setMuted(bool muted) override;
  void dispose() override;

  // A new widget showing the frame on show, flipped horizontally when mirrored.
  QWidget *view(bool mirrored) override;

  LoopRange range() const override { return range_; }
  LoopFrame *frame() const { return frame_; }
  bool playing() const override { return playing_; }
  bool isPrepared() const { return prepared_; }
  bool isDisposed() const { return disposed_; }
  double rate() const { return rate_; }
  bool isMuted() const { return muted_; }
  int shownFrame() const { return shownFrame_; }
  const std::optional<LoopFrameIndex> &frameIndex() const { return frameIndex_; }
  // Frame numbers decoded and kept, and those being decoded.
  QList<int> decodedFrames() const { return decoded_.keys(); }
  std::set<int> decodingFrames() const { return decoding_; }

  // Clip origin in ms of the source (0 before prepare).
  int64_t originMs() const { return origin_.value_or(0); }
  int64_t lengthMs() const { return range_.endMs - originMs(); }
  int64_t loopOffsetMs() const { return range_.startMs - originMs(); }
  // The audio position in ms after the origin (0 without a loop object).
  int64_t relativeMs() const;
  std::chrono::milliseconds position() const override {
    return std::chrono::milliseconds(originMs() + relativeMs());
  }
  bool contains(std::chrono::milliseconds position) const override;

 private:
  void setOrigin(int64_t origin);
  void refresh();
  // The frames kept for the current position: loop start, current, the one on show and the
  // next three (wrapping to the loop start).
  std::vector<int> keptFrames() const;
  void dropFramesOutside(const std::vector<int> &keep);
  void show(int k);
  void tick();
  QCoro::Task<void> decode(int k);
  QCoro::Task<void> decodeQuietly(int k);
  void notify();

  LoopRange range_;
  std::function<void()> onChanged_;
  LoopTranscoder transcoder_;
  LoopFrame *frame_;
  std::shared_ptr<LoopClipJob> job_;
  Completion<void> clipWait_;
  QTimer *refreshTimer_ = nullptr;
  void *handle_ = nullptr;
  std::optional<LoopFrameIndex> frameIndex_;
  QByteArray mjpeg_;
  QMap<int, QImage> decoded_;
  std::set<int> decoding_;
  bool disposed_ = false;
  bool playing_ = false;
  bool prepared_ = false;
  double rate_ = 1.0;
  bool muted_ = false;
  int ticks_ = 0;
  int shownFrame_ = -1;
  std::optional<int64_t> origin_;
};

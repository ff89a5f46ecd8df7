#pragma once
// Loop clips cut by ffmpeg, kept in memory for the session: a range is cut once, in the
// background as soon as it is set, and every later loop of it (or of a range the dancer
// returns to) starts from the kept clip instead of cutting again.
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <optional>
#include <vector>

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QCoroTask>

#include "core/completion.h"
#include "infrastructure/media/loop_cut.h"

// Which ffmpeg cuts the clip and how long it may take: killAfter, plus killPerSecond for
// every second of the clip (a long section of real footage takes a while under load).
struct LoopTranscoder {
  QString program;  // empty: media_tools/ffmpeg beside the running executable
  std::chrono::milliseconds killAfter{10000};
  std::chrono::milliseconds killPerSecond{500};
  // ffmpeg runs side by side on a long clip, each cutting a stretch of it; 0: a share of
  // this machine's cores (one run keeps about three busy), at most four.
  int stretches = 0;
  QString resolvedProgram() const;
  int stretchCount() const;
  std::chrono::milliseconds killAfterFor(int64_t clipMs) const;
};

// What a cut left, read into memory.
struct LoopClip {
  QString frameStats;  // "{t} {size}" per frame
  QByteArray mjpeg;
  QByteArray pcm;
  int64_t bytes() const { return int64_t(mjpeg.size()) + int64_t(pcm.size()) + int64_t(frameStats.size()) * 2; }
};

// A clip of a file as it stands on disk (a changed file is cut again) from origin to B.
struct LoopClipKey {
  QString source;  // canonical path; empty when the file is not there: nothing is kept
  int64_t size = 0;
  int64_t modifiedMs = 0;
  int64_t origin = 0;
  int64_t end = 0;
  static LoopClipKey of(const QString &source, const LoopCutPlan &plan);
  bool known() const { return !source.isEmpty(); }
  // Whether a clip of this key plays a loop that wants `wanted`: the same file and B, begun
  // at or before its origin (playback starts inside it).
  bool serves(const LoopClipKey &wanted) const;
  // Whether a cut of this key that still runs is worth waiting for instead of a cut of
  // `wanted` alone: it serves it and cuts at most as much again before it (a section set
  // far ahead of the playhead would otherwise keep a press at A waiting on the long way in).
  bool worthWaitingFor(const LoopClipKey &wanted) const;
  friend bool operator==(const LoopClipKey &, const LoopClipKey &) = default;
};

// The qualities a cut steps down when its clip would not fit the budget, best first.
const std::vector<LoopCutQuality> &loopCutRungs();
// The MJPEG bytes a clip may take when its quality is chosen: the cap with a margin for
// footage that grows denser later in the section than where it was measured.
inline constexpr int64_t kLoopCutTargetBytes = kLoopMjpegCap * 7 / 10;

// One cut in flight. Any number of owners hold it; when the last lets go before it ended,
// ffmpeg is killed. Its end completes every waiter.
class LoopClipJob : public QObject {
  Q_OBJECT
 public:
  LoopClipJob(LoopClipKey key, LoopCutPlan plan, QString source, LoopTranscoder transcoder);
  ~LoopClipJob() override;

  void hold() { ++holders_; }
  void letGo();
  bool held() const { return holders_ > 0; }
  // Completed (never failed) when the job ends; at once when it has ended.
  void notifyEnd(Completion<void> waiter);

  bool ended() const { return ended_; }
  // After the end: the clip, or the failure's text.
  std::shared_ptr<const LoopClip> clip() const { return clip_; }
  QString error() const { return error_; }
  // The quality the clip was cut at.
  LoopCutQuality quality() const { return quality_; }
  const LoopClipKey &key() const { return key_; }

  QCoro::Task<void> run();
  // At quit: kills every ffmpeg of the cut and removes its folder, since the coroutine that
  // would have removed it never resumes once the event loop has stopped.
  void abandon();

 signals:
  void finished();

 private:
  QCoro::Task<std::shared_ptr<const LoopClip>> cut();
  QCoro::Task<LoopCutQuality> chooseQuality(const QString &folder, const QString &program);
  QCoro::Task<std::shared_ptr<const LoopClip>> cutInStretches(QString folder, QString program, bool muxStats,
                                                              std::vector<LoopCutStretch> stretches);
  void watch(const std::shared_ptr<TranscoderRun> &run);
  void forget(const std::shared_ptr<TranscoderRun> &run);
  void killRuns();
  void finish(std::shared_ptr<const LoopClip> clip, QString error);

  LoopClipKey key_;
  LoopCutPlan plan_;
  QString source_;
  LoopTranscoder transcoder_;
  LoopCutQuality quality_;
  int holders_ = 0;
  bool ended_ = false;
  bool cancelled_ = false;
  std::vector<std::shared_ptr<TranscoderRun>> runs_;  // every ffmpeg of this cut still running
  QString folder_;  // where the cut writes, while it runs
  std::shared_ptr<const LoopClip> clip_;
  QString error_;
  std::vector<Completion<void>> waiters_;
};

// The session's clips, on the UI thread. Finished clips are kept by key, the least recently
// used going first once their bytes pass the budget of one full clip (the MJPEG cap and
// 90 s of sound).
class LoopClipCache {
 public:
  static constexpr int64_t kBudgetBytes = kLoopMjpegCap + 90 * 192000;

  static LoopClipCache &instance();
  // A process that ends without quitting its event loop leaves no cut behind either.
  ~LoopClipCache() { abandonRunning(); }

  struct Kept {
    LoopClipKey key;
    std::shared_ptr<const LoopClip> clip;
  };
  // The kept clip that serves the key and begins latest, now the most recently used.
  std::optional<Kept> find(const LoopClipKey &key);
  // A running cut that serves the key, or a new one of it started now.
  std::shared_ptr<LoopClipJob> cut(const LoopClipKey &key, const LoopCutPlan &plan, const QString &source,
                                   const LoopTranscoder &transcoder);

  int64_t keptBytes() const;
  int keptClips() const { return int(kept_.size()); }
  int runningCuts() const { return int(running_.size()); }
  void clear();
  // Abandons every running cut (at quit, and when the process ends).
  void abandonRunning();

 private:
  friend class LoopClipJob;
  void keep(const LoopClipKey &key, std::shared_ptr<const LoopClip> clip);
  void ended(LoopClipJob *job);

  std::list<Kept> kept_;  // most recently used first
  std::vector<std::shared_ptr<LoopClipJob>> running_;
};

#pragma once
// Cutting one A/B range into a loop clip with the ffmpeg program: the clip's arithmetic,
// the command line, the question which form the found ffmpeg takes, and one run of it
// under a kill timer.
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QCoroTask>

#include "core/ports/practice_loop_engine.h"
#include "infrastructure/media/process_release.h"

// Where a clip for a range begins and how it is cut.
struct LoopCutPlan {
  int64_t origin = 0;  // start position clamped into [0, A]: the clip covers [origin, B)
  int64_t cut = 0;     // where ffmpeg starts reading: up to 250 ms of pre-roll before the origin
  int64_t end = 0;     // B

  static LoopCutPlan make(LoopRange range, int64_t startMs);

  int64_t lengthMs() const { return end - origin; }
  int64_t preRollMs() const { return origin - cut; }
  int64_t startSample() const { return (origin - cut) * 48; }
  int64_t endSample() const { return (end - cut) * 48; }
  int64_t clipFrames() const { return (end - origin) * 48; }
  int64_t loopStartFrame(LoopRange range) const { return (range.startMs - origin) * 48; }
};

// The files of one cut inside its folder.
struct LoopCutFiles {
  QString frameStats;  // frames.txt ("{t} {size}" per packet), written by ffmpeg's mux statistics
  QString frameCrc;    // frames.crc (framecrc lines), written where ffmpeg lacks mux statistics
  QString mjpeg;       // frames.mjpg
  QString pcm;         // audio.pcm
  static LoopCutFiles in(const QString &folder);
};

// frames.mjpg may not reach this size.
inline constexpr int64_t kLoopMjpegCap = 50331648;

// Milliseconds as seconds with exactly three decimals (12340 -> "12.340"), whatever the locale.
QString loopSeconds(int64_t ms);

// The picture of a cut: frames at most maxSide pixels on a side, at JPEG quality
// `quality` (ffmpeg's -q:v, 2 best to 31).
struct LoopCutQuality {
  int maxSide = 1280;
  int quality = 4;
  friend bool operator==(const LoopCutQuality &, const LoopCutQuality &) = default;
};

// The scale filter of a cut: at most maxSide pixels on a side, aspect kept, even sizes.
QString loopScaleFilter(int maxSide);

// One run that cuts the sample at every quality side by side from a single decode, each
// into loopMeasureFile(folder, i), so a cut can choose its quality from their sizes.
QStringList loopMeasureArguments(const LoopCutPlan &sample, const QString &source,
                                 const std::vector<LoopCutQuality> &qualities, const QString &folder);
QString loopMeasureFile(const QString &folder, int i);

// The transcoder's arguments. With muxStats, ffmpeg writes frames.txt itself and caps the
// file with -fs; without (ffmpeg before 6.1), a tee output writes frames.mjpg and frames.crc
// side by side from the same packets and the caller watches the size.
QStringList loopCutArguments(const LoopCutPlan &plan, const QString &source, const LoopCutFiles &files,
                             bool muxStats, LoopCutQuality quality = {});

// A long clip is cut as several stretches side by side: ffmpeg scales on its main thread,
// so one run keeps only about three cores busy. A stretch reads [readFrom, readTo) of the
// source and gives the clip its frames from keepFrom up to keepTo (source ms); it reads a
// pre-roll before keepFrom and a little past keepTo, so the frames at each join are cut by
// both neighbours and the join is made at a frame both hold.
struct LoopCutStretch {
  int64_t readFrom = 0;
  int64_t readTo = 0;
  int64_t keepFrom = INT64_MIN;  // the first stretch keeps its pre-roll as the clip does
  int64_t keepTo = INT64_MAX;
  friend bool operator==(const LoopCutStretch &, const LoopCutStretch &) = default;
};
// The clip split into `count` stretches of equal length (fewer when they would be short).
std::vector<LoopCutStretch> loopCutStretches(const LoopCutPlan &plan, int count);
// The video of one stretch, its times counted from readFrom.
QStringList loopStretchArguments(LoopCutStretch stretch, const QString &source, const LoopCutFiles &files,
                                 bool muxStats, LoopCutQuality quality);
// The clip's sound alone, as loopCutArguments cuts it.
QStringList loopAudioArguments(const LoopCutPlan &plan, const QString &source, const QString &pcm);

// Frame statistics ("{seconds} {size}" lines) and the JPEG frames they describe.
struct LoopCutFrames {
  QString frameStats;
  QByteArray mjpeg;
};
// The clip's frames from its stretches' (in order), with times relative to the plan's cut
// point as one run writes them. Each join is made at the first frame at or after it, found
// in both neighbours. Throws LoopFrameIndex::FormatError when a stretch's statistics do not
// describe its frames or a join has no such frame (a seek that landed late: one run then).
LoopCutFrames joinLoopStretches(const LoopCutPlan &plan, const std::vector<LoopCutStretch> &stretches,
                                const std::vector<LoopCutFrames> &cuts);

// framecrc's packet lines turned into frames.txt lines ("{seconds} {size}"). A line that
// cannot be read becomes one the frame index refuses.
QString frameStatsFromFrameCrc(const QString &crc);

// Whether the ffmpeg at program knows -stats_mux_pre. Asked once per program file (path,
// size and modification time) and run; callers that ask meanwhile share the question.
QCoro::Task<bool> transcoderHasMuxStats(QString program, std::chrono::milliseconds killAfter);
// Asks that question in the background, so the first cut of a run does not wait for it.
void learnTranscoderForm(const QString &program, std::chrono::milliseconds killAfter);

// One run of a child program, its outputs discarded (or kept), killed after killAfter, and
// killed when a watched file reaches a size.
class TranscoderRun : public QObject {
  Q_OBJECT
 public:
  static std::shared_ptr<TranscoderRun> start(const QString &program, const QStringList &args,
                                              std::chrono::milliseconds killAfter, bool keepOutput = false);
  ~TranscoderRun() override;

  void watchSize(const QString &path, int64_t cap);
  void kill();
  // Kills the run and waits (up to `wait`) until the process is gone, so it writes no more.
  void killNow(std::chrono::milliseconds wait);

  bool ended() const { return ended_; }
  bool succeeded() const { return ended_ && !failedToStart_ && status_ == QProcess::NormalExit && code_ == 0; }
  bool timedOut() const { return timedOut_; }
  bool overCap() const { return overCap_; }
  QByteArray output() const { return output_; }

 signals:
  void finished();

 private:
  TranscoderRun() = default;
  void end();
  void checkSize();

  OwnedProcess process_;
  QTimer killTimer_;
  QTimer sizeTimer_;
  QString watchedPath_;
  int64_t cap_ = 0;
  bool keepOutput_ = false;
  bool ended_ = false;
  bool failedToStart_ = false;
  bool timedOut_ = false;
  bool overCap_ = false;
  QProcess::ExitStatus status_ = QProcess::NormalExit;
  int code_ = -1;
  QByteArray output_;
};

// Awaits the end of a run (at once when it has ended).
QCoro::Task<void> awaitRun(std::shared_ptr<TranscoderRun> run);

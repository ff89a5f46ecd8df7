/*
 * Builds the ffmpeg command lines for a loop section, runs them as child processes limited in time
 * and, on request, in output size, and brings what they write into one frame list.
 * LoopCutPlan::make fixes the times; the section is then cut whole by loopCutArguments, or divided
 * by loopCutStretches, with the sound in a run of its own, and put together by joinLoopStretches.
 * transcoderHasMuxStats decides between two ways of listing frames, and frameStatsFromFrameCrc
 * turns the second into the first. Callers start a TranscoderRun, then use awaitRun and look at
 * how it ended. The remembered answers about ffmpeg are shared by the whole process without a
 * lock.
 */
#include "infrastructure/media/loop_cut.h"

#include <algorithm>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QCoroSignal>

#include "core/completion.h"
#include "infrastructure/media/loop_frame_index.h"
#include "infrastructure/media/video_container_formats.h"

// The origin is held between 0 and the start of the range, and reading begins 250 ms before it
// where there is room. For a range of 5000 to 9000, a start of 3000 gives origin 3000 and cut
// 2750, a start of 7000 gives 5000 and 4750, and a start of 100 gives 100 and 0.
LoopCutPlan LoopCutPlan::make(LoopRange range, int64_t startMs) {
  LoopCutPlan plan;
  plan.origin = std::clamp<int64_t>(startMs, 0, std::max<int64_t>(0, range.startMs));
  plan.cut = std::clamp<int64_t>(plan.origin - 250, 0, plan.origin);
  plan.end = range.endMs;
  return plan;
}

// The names are fixed, so two runs at the same time need a folder each or they would overwrite one
// another.
LoopCutFiles LoopCutFiles::in(const QString &folder) {
  const QDir dir(folder);
  return {dir.filePath(QStringLiteral("frames.txt")), dir.filePath(QStringLiteral("frames.crc")),
          dir.filePath(QStringLiteral("frames.mjpg")), dir.filePath(QStringLiteral("audio.pcm"))};
}

// The sign is written apart because -250 / 1000 is 0 and would lose it: -250 gives "-0.250" and
// 65007 gives "65.007". Whole-number arithmetic keeps the milliseconds exact.
QString loopSeconds(int64_t ms) {
  const int64_t whole = ms / 1000;
  const int64_t part = ms % 1000;
  const QString sign = ms < 0 ? QStringLiteral("-") : QString();
  return sign + QStringLiteral("%1.%2").arg(std::abs(whole)).arg(std::abs(part), 3, 10, QLatin1Char('0'));
}

namespace {

// Stretches shorter than this are not worth a run of their own.
constexpr int64_t kLoopStretchMinMs = 3000;
// A stretch reads this far before its first kept frame, as the clip does before its origin.
constexpr int64_t kLoopStretchPreRollMs = 250;
// And this far past its last: at least a frame at any rate a dancer's video has.
constexpr int64_t kLoopStretchOverlapMs = 250;

// A file name inside a tee output list: backslash, quote and the list separator are escaped.
QString teeEscaped(const QString &path) {
  QString out;
  out.reserve(path.size() + 8);
  for (const QChar c : path) {
    // Unescaped, a '|' in a folder name would start another tee output.
    if (c == QLatin1Char('\\') || c == QLatin1Char('\'') || c == QLatin1Char('|')) {
      out += QLatin1Char('\\');
    }
    out += c;
  }
  return out;
}

// Reading [from, to) of the source's first video and sound.
QStringList inputArguments(int64_t from, int64_t to, const QString &source) {
  // Options before -i belong to the input: -ss seeks in the source and -t limits how much of it is
  // read, so -t takes a length and not an end time. Times in the output then count from the point
  // sought. The two whitelists must also stand before -i to govern how the source is opened.
  return {QStringLiteral("-hide_banner"),
          QStringLiteral("-nostdin"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-ss"),
          loopSeconds(from),
          QStringLiteral("-t"),
          loopSeconds(to - from),
          QStringLiteral("-protocol_whitelist"),
          QString::fromLatin1(kVideoInputProtocols),
          QStringLiteral("-format_whitelist"),
          QString::fromLatin1(kVideoContainerFormats),
          QStringLiteral("-i"),
          source};
}

}  // namespace

// Fits the picture into a square of maxSide without enlarging it, with even sides. At 1280,
// 1920x1080 becomes 1280x720, 1080x1920 becomes 720x1280, and 640x360 stays as it is. The commas
// inside min() are escaped because a bare comma would end the filter.
QString loopScaleFilter(int maxSide) {
  return QStringLiteral("scale=w=min(%1\\,iw):h=min(%1\\,ih):force_original_aspect_ratio=decrease:"
                        "force_divisible_by=2")
      .arg(maxSide);
}

QStringList loopMeasureArguments(const LoopCutPlan &sample, const QString &source,
                                 const std::vector<LoopCutQuality> &qualities, const QString &folder) {
  QStringList args = inputArguments(sample.cut, sample.end, source);
  const int n = int(qualities.size());
  // Scaled once per size, then split to that size's qualities: ffmpeg scales on its main
  // thread, and the scaling was most of a measure's time.
  std::vector<int> sides;
  for (const LoopCutQuality &q : qualities) {
    if (std::find(sides.begin(), sides.end(), q.maxSide) == sides.end()) sides.push_back(q.maxSide);
  }
  // For qualities of three sizes, used 3, 2 and 3 times, the graph starts with
  // [0:v:0]split=3[s0][s1][s2]; then s0 is scaled and split to o0, o1 and o2, s1 to o3 and o4, and
  // s2 to o5, o6 and o7.
  QString graph = QStringLiteral("[0:v:0]split=%1").arg(sides.size());
  for (size_t j = 0; j < sides.size(); ++j) graph += QStringLiteral("[s%1]").arg(j);
  for (size_t j = 0; j < sides.size(); ++j) {
    int count = 0;
    QString outputs;
    for (int i = 0; i < n; ++i) {
      if (qualities[size_t(i)].maxSide != sides[j]) continue;
      ++count;
      // Labelled by the place in qualities and not by size, so output i always lands in
      // loopMeasureFile(folder, i), where chooseQuality looks for that rung.
      outputs += QStringLiteral("[o%1]").arg(i);
    }
    // The filter text must hold no %3 or %4 of its own, since the later arg calls would fill them
    // in.
    graph += QStringLiteral(";[s%1]%2,split=%3%4").arg(j).arg(loopScaleFilter(sides[j])).arg(count).arg(outputs);
  }
  args += {QStringLiteral("-filter_complex"), graph};
  // ffmpeg applies output options to the next output file alone, so the full set is repeated for
  // each rung.
  for (int i = 0; i < n; ++i) {
    args += {QStringLiteral("-map"),       QStringLiteral("[o%1]").arg(i),
             QStringLiteral("-c:v"),       QStringLiteral("mjpeg"),
             QStringLiteral("-threads:v"), QStringLiteral("2"),
             QStringLiteral("-q:v"),       QString::number(qualities[size_t(i)].quality),
             QStringLiteral("-fps_mode"),  QStringLiteral("passthrough"),
             QStringLiteral("-f"),         QStringLiteral("mjpeg"),
             loopMeasureFile(folder, i)};
  }
  return args;
}

QString loopMeasureFile(const QString &folder, int i) {
  return QDir(folder).filePath(QStringLiteral("measure%1.mjpg").arg(i));
}

namespace {


// Passthrough keeps the source's frames at their own times, neither repeated nor dropped, and the
// encoder time base of 1:1000 counts those times in milliseconds. The arguments end with the
// output file, so those of another output can follow, as in loopCutArguments.
QStringList videoOutputArguments(const LoopCutFiles &files, bool muxStats, LoopCutQuality quality) {
  QStringList args{QStringLiteral("-map"),
                   QStringLiteral("0:v:0"),
                   QStringLiteral("-an"),
                   QStringLiteral("-vf"),
                   loopScaleFilter(quality.maxSide),
                   QStringLiteral("-c:v"),
                   QStringLiteral("mjpeg"),
                   QStringLiteral("-threads:v"),
                   QStringLiteral("2"),
                   QStringLiteral("-q:v"),
                   QString::number(quality.quality),
                   QStringLiteral("-fps_mode"),
                   QStringLiteral("passthrough"),
                   QStringLiteral("-enc_time_base"),
                   QStringLiteral("1:1000")};
  // Here ffmpeg lists time and size per packet itself, and -fs stops the file near the cap.
  if (muxStats) {
    args += {QStringLiteral("-stats_mux_pre"), files.frameStats, QStringLiteral("-stats_mux_pre_fmt"),
             QStringLiteral("{t} {size}"), QStringLiteral("-fs"), QString::number(kLoopMjpegCap),
             QStringLiteral("-f"), QStringLiteral("mjpeg"), files.mjpeg};
  } else {
    // The tee hands the same encoded frames to the MJPEG file and to a framecrc listing, so the
    // sizes listed are those of the file and nothing is encoded twice.
    args += {QStringLiteral("-f"), QStringLiteral("tee"),
             QStringLiteral("[f=mjpeg]") + teeEscaped(files.mjpeg) + QStringLiteral("|[f=framecrc]") +
                 teeEscaped(files.frameCrc)};
  }
  return args;
}

// aresample fills gaps with silence and pads the start, so sample 0 falls where reading began;
// without it the sample numbers given to atrim would drift from the plan. The output is headerless
// 48 kHz stereo in 16 bits, 192000 bytes a second.
QStringList audioOutputArguments(const LoopCutPlan &plan, const QString &pcm) {
  return {QStringLiteral("-map"),
          QStringLiteral("0:a:0"),
          QStringLiteral("-vn"),
          QStringLiteral("-af"),
          QStringLiteral("aresample=48000:async=1:first_pts=0,atrim=start_sample=") +
              QString::number(plan.startSample()) + QStringLiteral(":end_sample=") + QString::number(plan.endSample()),
          QStringLiteral("-ac"),
          QStringLiteral("2"),
          QStringLiteral("-c:a"),
          QStringLiteral("pcm_s16le"),
          QStringLiteral("-f"),
          QStringLiteral("s16le"),
          pcm};
}

}  // namespace

// One input with two outputs: the source is opened and read once for both frames and sound.
QStringList loopCutArguments(const LoopCutPlan &plan, const QString &source, const LoopCutFiles &files,
                             bool muxStats, LoopCutQuality quality) {
  return inputArguments(plan.cut, plan.end, source) + videoOutputArguments(files, muxStats, quality) +
         audioOutputArguments(plan, files.pcm);
}

QStringList loopStretchArguments(LoopCutStretch stretch, const QString &source, const LoopCutFiles &files,
                                 bool muxStats, LoopCutQuality quality) {
  return inputArguments(stretch.readFrom, stretch.readTo, source) + videoOutputArguments(files, muxStats, quality);
}

// Reads the same span as the whole cut, so the plan's sample numbers mean the same in both.
QStringList loopAudioArguments(const LoopCutPlan &plan, const QString &source, const QString &pcm) {
  return inputArguments(plan.cut, plan.end, source) + audioOutputArguments(plan, pcm);
}

// With cut 0, end 10000 and a count of 4, 10000 / 3000 allows 3 stretches, joined at 3333 and
// 6666. They read 0 to 3583, 3083 to 6916 and 6416 to 10000: neighbours overlap by 500 ms, in
// which joinLoopStretches must find a common frame.
std::vector<LoopCutStretch> loopCutStretches(const LoopCutPlan &plan, int count) {
  const int64_t length = plan.end - plan.cut;
  // A section under 3000 ms divides to 0 and is raised to one stretch, and a count below one is
  // taken as one.
  const int n = int(std::clamp<int64_t>(length / kLoopStretchMinMs, 1, std::max(1, count)));
  std::vector<LoopCutStretch> stretches;
  int64_t from = plan.cut;
  for (int k = 0; k < n; ++k) {
    // Multiplied before dividing, from the start of the cut, so rounding does not add up from
    // stretch to stretch; the last end is taken from the plan itself.
    const int64_t to = k + 1 == n ? plan.end : plan.cut + length * (k + 1) / n;
    LoopCutStretch s;
    s.readFrom = k == 0 ? plan.cut : std::max<int64_t>(0, from - kLoopStretchPreRollMs);
    s.readTo = k + 1 == n ? plan.end : to + kLoopStretchOverlapMs;
    // The first stretch needs no start to keep from: the join takes it from its first frame and
    // reads keepFrom from the second stretch on.
    if (k > 0) s.keepFrom = from;
    // The last keeps frames up to B as one run does (past B none is shown); from some
    // containers it would cut a few more.
    s.keepTo = k + 1 < n ? to : plan.end + 1;
    stretches.push_back(s);
    from = to;
  }
  return stretches;
}

namespace {

// One stretch's frames on the clip's clock: its times are counted from where it was read.
struct StretchFrames {
  LoopFrameIndex index;
  // Points into the caller's cuts, which must outlive this struct.
  const QByteArray *mjpeg;
  int64_t readFrom;
  size_t count() const { return size_t(index.frameCount()); }
  // A frame listed at 250 in a stretch read from 3083 is at 3333 in the source.
  int64_t at(size_t f) const { return index.times()[f] + readFrom; }
  QByteArrayView frame(size_t f) const {
    // The offsets hold one entry more than there are frames, so f + 1 is valid for the last one
    // too. The view copies nothing.
    return QByteArrayView(*mjpeg).sliced(index.offsets()[f], index.offsets()[f + 1] - index.offsets()[f]);
  }
  // The first frame at or after t.
  size_t firstFrom(int64_t t) const {
    const std::vector<int64_t> &times = index.times();
    // The binary search relies on ascending times. When no frame is late enough the result lies
    // past the last one, which callers must check before using it.
    return size_t(std::lower_bound(times.begin(), times.end(), t - readFrom) - times.begin());
  }
};

}  // namespace

// Finds for each join the one frame that both neighbours hold, and changes over there. A
// FormatError means the pieces cannot be joined, and cutInStretches answers it with a null clip.
LoopCutFrames joinLoopStretches(const LoopCutPlan &plan, const std::vector<LoopCutStretch> &stretches,
                                const std::vector<LoopCutFrames> &cuts) {
  const size_t n = stretches.size();
  if (n == 0 || cuts.size() != n) throw LoopFrameIndex::FormatError(QStringLiteral("视频帧不完整"));
  std::vector<StretchFrames> parts;
  for (size_t k = 0; k < n; ++k) {
    parts.push_back({LoopFrameIndex::parse(cuts[k].frameStats, cuts[k].mjpeg.size(), 0), &cuts[k].mjpeg,
                     stretches[k].readFrom});
  }
  // The frames [from, to) of each stretch make the clip.
  std::vector<size_t> from(n, 0);
  std::vector<size_t> to(n);
  // keepTo is one past the end of the plan, so a frame exactly at the end is kept.
  to[n - 1] = parts[n - 1].firstFrom(stretches[n - 1].keepTo);
  for (size_t k = 1; k < n; ++k) {
    const StretchFrames &before = parts[k - 1];
    const StretchFrames &after = parts[k];
    // The first frame at the join, with one before it: this stretch was decoding already
    // (a seek that landed past the join would leave a hole).
    const size_t f = after.firstFrom(stretches[k].keepFrom);
    // An index past the frames means that this stretch has nothing from the join on.
    if (f == 0 || f >= after.count()) throw LoopFrameIndex::FormatError(QStringLiteral("视频帧接缝无效"));
    // The same frame in the stretch before: byte for byte, within the millisecond each run
    // may round its own clock differently.
    const size_t g = before.firstFrom(after.at(f) - 1);
    // If one run puts the frame at 3334 and the other at 3333, the search from 3333 finds it and
    // the difference of 1 is accepted. A match before the start of the previous stretch's own kept
    // frames is refused, as its range would run backwards.
    if (g >= before.count() || g < from[k - 1] || std::abs(before.at(g) - after.at(f)) > 1 ||
        before.frame(g) != after.frame(f)) {
      throw LoopFrameIndex::FormatError(QStringLiteral("视频帧接缝无效"));
    }
    // The earlier stretch stops before the shared frame and this one starts with it, so it appears
    // once in the clip.
    to[k - 1] = g;
    from[k] = f;
  }
  LoopCutFrames out;
  qsizetype bytes = 0;
  for (size_t k = 0; k < n; ++k) bytes += qsizetype(parts[k].index.offsets()[to[k]] - parts[k].index.offsets()[from[k]]);
  out.mjpeg.reserve(bytes);
  for (size_t k = 0; k < n; ++k) {
    for (size_t f = from[k]; f < to[k]; ++f) {
      const QByteArrayView jpeg = parts[k].frame(f);
      out.mjpeg += jpeg;
      // Times are counted from plan.cut again, as a single run over the whole section would list
      // them.
      out.frameStats += loopSeconds(parts[k].at(f) - plan.cut) + QLatin1Char(' ') + QString::number(jpeg.size()) +
                        QLatin1Char('\n');
    }
  }
  return out;
}

// With a time base of 1/1000, a row with pts 40 and size 15000 becomes "0.040000 15000".
QString frameStatsFromFrameCrc(const QString &crc) {
  static const QRegularExpression timeBase(QStringLiteral("^#tb\\s+0:\\s*(\\d+)/(\\d+)\\s*$"));
  int64_t num = 0;
  int64_t den = 0;
  QString out;
  const QStringList lines = crc.split(QLatin1Char('\n'));
  for (const QString &raw : lines) {
    const QString line = raw.trimmed();
    if (line.isEmpty()) {
      continue;
    }
    if (line.startsWith(QLatin1Char('#'))) {
      const auto m = timeBase.match(line);
      if (m.hasMatch()) {
        num = m.captured(1).toLongLong();
        den = m.captured(2).toLongLong();
      }
      continue;
    }
    // stream, dts, pts, duration, size, checksum[, side data]
    const QStringList fields = line.split(QLatin1Char(','));
    bool ptsOk = false;
    bool sizeOk = false;
    // A row with fewer than five fields leaves both flags false and is treated as unreadable
    // below.
    const qlonglong pts = fields.size() >= 5 ? fields[2].trimmed().toLongLong(&ptsOk) : 0;
    const qlonglong size = fields.size() >= 5 ? fields[4].trimmed().toLongLong(&sizeOk) : 0;
    // An unreadable row, one of another stream, or one before a valid time base keeps its place as
    // "? ?" instead of vanishing from the list unnoticed.
    if (!ptsOk || !sizeOk || num <= 0 || den <= 0 || fields[0].trimmed() != QLatin1String("0")) {
      out += QStringLiteral("? ?\n");
      continue;
    }
    const double seconds = static_cast<double>(pts) * static_cast<double>(num) / static_cast<double>(den);
    out += QString::number(seconds, 'f', 6) + QLatin1Char(' ') + QString::number(size) + QLatin1Char('\n');
  }
  return out;
}

namespace {

// The program as it stands on disk: a replaced ffmpeg is asked again.
QString programIdentity(const QString &program) {
  const QFileInfo info(program);
  const QString path = info.canonicalFilePath();
  // The path does not resolve, for instance for a bare command name found through PATH. The empty
  // identity means that the answer is neither remembered nor shared.
  if (path.isEmpty()) {
    return {};
  }
  return path + QLatin1Char('\n') + QString::number(info.size()) + QLatin1Char('\n') +
         QString::number(info.lastModified().toMSecsSinceEpoch());
}

struct MuxStatsAnswers {
  QHash<QString, bool> known;
  QHash<QString, Completion<bool>> asking;  // one question per program at a time
};

MuxStatsAnswers &muxStatsAnswers() {
  static MuxStatsAnswers answers;
  return answers;
}

}  // namespace

// A remembered answer returns at once, a question already under way is awaited, and otherwise
// ffmpeg is asked for its full help and the text searched for the option.
QCoro::Task<bool> transcoderHasMuxStats(QString program, std::chrono::milliseconds killAfter) {
  MuxStatsAnswers &answers = muxStatsAnswers();
  const QString identity = programIdentity(program);
  if (const auto it = answers.known.constFind(identity); !identity.isEmpty() && it != answers.known.constEnd()) {
    co_return it.value();
  }
  if (const auto it = answers.asking.constFind(identity); !identity.isEmpty() && it != answers.asking.constEnd()) {
    // Copied out of the hash, because the asker removes the entry before this wait is over.
    const Completion<bool> pending = it.value();
    co_return co_await pending;
  }
  Completion<bool> pending;
  if (!identity.isEmpty()) {
    // Entered before the first wait, so a caller arriving meanwhile finds the question instead of
    // starting a second ffmpeg.
    answers.asking.insert(identity, pending);
  }
  const QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-h"), QStringLiteral("full")};
  auto run = TranscoderRun::start(program, args, killAfter, true);
  co_await awaitRun(run);
  // A failed question is asked again next time.
  const bool has = run->succeeded() && run->output().contains("-stats_mux_pre");
  if (run->succeeded() && !identity.isEmpty()) {
    answers.known.insert(identity, has);
  }
  if (!identity.isEmpty()) {
    answers.asking.remove(identity);  // the others awaited this question instead of asking
  }
  // Completed after both tables are up to date: a caller resumed here that asks again finds the
  // stored answer, or starts a new question after a failure.
  pending.complete(has);
  co_return has;
}

void learnTranscoderForm(const QString &program, std::chrono::milliseconds killAfter) {
  // Not awaited: the answer waits in the cache for the first cut.
  [](QString p, std::chrono::milliseconds k) -> QCoro::Task<void> {
    // Program and limit are parameters and not captures: the lambda object is gone after the call,
    // while the coroutine's frame keeps its parameters. Errors are caught here because nobody
    // awaits the task.
    try {
      co_await transcoderHasMuxStats(p, k);
    } catch (const std::exception &e) {
      qDebug() << "ffmpeg form not learnt:" << e.what();
    }
  }(program, killAfter);
}

// Does not throw when the program cannot be started: the run then simply ends without success. The
// process starts inside this call, and the caller must keep the pointer, since the run kills its
// child when destroyed.
std::shared_ptr<TranscoderRun> TranscoderRun::start(const QString &program, const QStringList &args,
                                                    std::chrono::milliseconds killAfter, bool keepOutput) {
  std::shared_ptr<TranscoderRun> run(new TranscoderRun());
  run->process_ = makeOwnedProcess();
  QProcess *p = run->process_.get();
  TranscoderRun *self = run.get();
  p->setProgram(program);
  p->setArguments(args);
  run->keepOutput_ = keepOutput;
  p->setStandardInputFile(QProcess::nullDevice());
  if (!keepOutput) {
    // Output that nobody reads goes to the null device instead of a pipe that would collect it in
    // memory.
    p->setStandardOutputFile(QProcess::nullDevice());
  }
  p->setStandardErrorFile(QProcess::nullDevice());
  // Connected before start() so that an early end is not missed. With the run as context object,
  // the connections go when it does, and a process reaped later calls nothing here.
  QObject::connect(p, &QProcess::finished, self, [self](int code, QProcess::ExitStatus status) {
    self->code_ = code;
    self->status_ = status;
    self->end();
  });
  QObject::connect(p, &QProcess::errorOccurred, self, [self](QProcess::ProcessError error) {
    // QProcess sends no finished signal after a failed start, so the run is ended here. After a
    // crash finished does follow, so other errors are left to it.
    if (error == QProcess::FailedToStart) {
      self->failedToStart_ = true;
      self->end();
    }
  });
  run->killTimer_.setSingleShot(true);
  run->killTimer_.setInterval(killAfter);
  QObject::connect(&run->killTimer_, &QTimer::timeout, self, [self] {
    // The run does not end here but when the killed process reports that it has finished.
    self->timedOut_ = true;
    self->kill();
  });
  run->sizeTimer_.setInterval(25);
  QObject::connect(&run->sizeTimer_, &QTimer::timeout, self, [self] { self->checkSize(); });
  run->killTimer_.start();
  p->start();
  return run;
}

// A child still running is killed and reaped later by process_'s deleter.
TranscoderRun::~TranscoderRun() = default;

void TranscoderRun::watchSize(const QString &path, int64_t cap) {
  watchedPath_ = path;
  cap_ = cap;
  // A run can end before it is watched; its timer would then have nothing to stop it.
  if (!ended_) {
    sizeTimer_.start();
  }
}

void TranscoderRun::kill() {
  if (process_ && process_->state() != QProcess::NotRunning) {
    process_->kill();
  }
}

// Blocks the calling thread for at most the given wait. It is meant for quitting, when no event
// loop is left to deliver the end of the process.
void TranscoderRun::killNow(std::chrono::milliseconds wait) {
  kill();
  if (process_ && process_->state() != QProcess::NotRunning) process_->waitForFinished(int(wait.count()));
}

void TranscoderRun::checkSize() {
  if (ended_ || watchedPath_.isEmpty()) {
    return;
  }
  // Before ffmpeg has created the file its size reads as 0, so early looks do no harm. Reaching
  // the cap exactly counts as over it.
  if (QFileInfo(watchedPath_).size() >= cap_) {
    // Set before the kill, so whoever is told of the end can tell a clip that was too big from
    // another failure.
    overCap_ = true;
    sizeTimer_.stop();
    kill();
  }
}

void TranscoderRun::end() {
  // Keeps the finished signal to one per run, whichever path got here first.
  if (ended_) {
    return;
  }
  ended_ = true;
  killTimer_.stop();
  sizeTimer_.stop();
  // Read before the signal goes out, because transcoderHasMuxStats looks at the output as soon as
  // it resumes.
  if (keepOutput_ && !failedToStart_) {
    output_ = process_->readAllStandardOutput();
  }
  emit finished();
}

// The pointer is taken by value, so the coroutine's frame keeps the run alive while it waits, even
// if its other owners let go.
QCoro::Task<void> awaitRun(std::shared_ptr<TranscoderRun> run) {
  // The signal comes once, so waiting for it after the end would never resume.
  if (!run->ended()) {
    co_await qCoro(run.get(), &TranscoderRun::finished);
  }
}

/*
 * Cuts loop sections with ffmpeg in coroutines and keeps the finished clips in memory.
 * LoopClipCache::cut hands out a running job or starts one, whose run() awaits cut(): it asks
 * which output form ffmpeg knows, tries a long section in stretches, falls back to a single run,
 * and reads the files on a pool thread. The result goes to keep(), then finish() completes the
 * waiters, then ended() takes the job off the running list. Job and cache state has no lock and
 * belongs to one thread. A job can be destroyed or cancelled while its coroutine is suspended,
 * hence the QPointer and cancelled_ checks after waits.
 */
#include "infrastructure/media/loop_clip_cache.h"

#include <algorithm>

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QCoroFuture>

#include "core/app_paths.h"
#include "core/state_error.h"
#include "infrastructure/media/loop_frame_index.h"

namespace {

// Shorter clips fit the budget at the best rung whatever the footage (grainy 1080p
// comes to about 11 MB a second there).
constexpr int64_t kMeasureAboveMs = 4000;
// How much of the section a measuring cut takes.
constexpr int64_t kMeasureMs = 1000;

// A file that cannot be opened reads as no bytes, the same as an empty one, so callers get no
// error from here.
QByteArray readAll(const QString &path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// The framecrc form is turned into the same "{t} {size}" lines, so nothing after this needs to
// know which form ffmpeg wrote.
QString frameStatsOf(const LoopCutFiles &files, bool muxStats) {
  const QString stats = QString::fromUtf8(readAll(muxStats ? files.frameStats : files.frameCrc));
  return muxStats ? stats : frameStatsFromFrameCrc(stats);
}

// Runs on a pool thread, so it works from its arguments alone and touches no job state.
LoopClip readClip(const LoopCutFiles &files, bool muxStats) {
  LoopClip clip;
  clip.frameStats = frameStatsOf(files, muxStats);
  clip.mjpeg = readAll(files.mjpeg);
  clip.pcm = readAll(files.pcm);
  return clip;
}

}  // namespace

QString LoopTranscoder::resolvedProgram() const {
  if (!program.isEmpty()) return program;
  return QDir(executableDir()).filePath(QStringLiteral("media_tools/ffmpeg"));
}

int LoopTranscoder::stretchCount() const {
  // A set count is taken as it is, even above four. Otherwise 12 threads give 4 stretches, 8 give
  // 2, and 2 give 0, which is raised to 1.
  return stretches > 0 ? stretches : std::clamp(QThread::idealThreadCount() / 3, 1, 4);
}

std::chrono::milliseconds LoopTranscoder::killAfterFor(int64_t clipMs) const {
  // With the defaults a clip of 60000 ms gets 10000 + 500 * 60000 / 1000 = 40000 ms. A negative
  // length counts as zero.
  return killAfter + std::chrono::milliseconds(killPerSecond.count() * std::max<int64_t>(0, clipMs) / 1000);
}

LoopClipKey LoopClipKey::of(const QString &source, const LoopCutPlan &plan) {
  const QFileInfo info(source);
  LoopClipKey key;
  key.origin = plan.origin;
  key.end = plan.end;
  // Without a file the source stays empty: such a key serves no loop, and run() does not keep its
  // clip.
  if (!info.isFile()) return key;
  // The canonical path lets two spellings of one file, or a symbolic link to it, share a clip.
  key.source = info.canonicalFilePath();
  key.size = info.size();
  key.modifiedMs = info.lastModified().toMSecsSinceEpoch();
  return key;
}

// The end must match exactly, while the origin may lie earlier: a clip of 8000 to 20000 serves
// 10000 to 20000 but not 10000 to 18000.
bool LoopClipKey::serves(const LoopClipKey &wanted) const {
  return known() && source == wanted.source && size == wanted.size && modifiedMs == wanted.modifiedMs &&
         end == wanted.end && origin <= wanted.origin;
}

// For a wanted 20000 to 30000, a cut from 10000 (20 s against 10 s) is still waited for; one from
// 9000 (21 s) is not.
bool LoopClipKey::worthWaitingFor(const LoopClipKey &wanted) const {
  return serves(wanted) && end - origin <= 2 * (wanted.end - wanted.origin);
}

// The order matters: chooseQuality walks from the front, stops at the first rung that fits, and
// falls back to the front one when it cannot measure. The index also names the measuring file of a
// rung.
const std::vector<LoopCutQuality> &loopCutRungs() {
  // Each leaves about this share of the best rung's bytes of grainy 1080p footage:
  // 1, 0.48, 0.26, 0.092, 0.043, 0.034, 0.024, 0.019.
  static const std::vector<LoopCutQuality> rungs{
      {1280, 4}, {1280, 8}, {1280, 12}, {960, 12}, {960, 20}, {640, 12}, {640, 20}, {640, 31},
  };
  return rungs;
}

// ---------------------------------------------------------------- one cut

LoopClipJob::LoopClipJob(LoopClipKey key, LoopCutPlan plan, QString source, LoopTranscoder transcoder)
    : key_(std::move(key)), plan_(plan), source_(std::move(source)), transcoder_(std::move(transcoder)) {}

// A suspended coroutine holds its own share of a run, so dropping runs_ would not by itself end
// ffmpeg.
LoopClipJob::~LoopClipJob() { killRuns(); }

// The job does not end here. The killed runs finish, the coroutine resumes, sees cancelled_ and
// throws, and run() then completes the waiters as for other failures. With no run listed yet, the
// flag alone stops the cut at its next check.
void LoopClipJob::letGo() {
  if (holders_ > 0) --holders_;
  if (holders_ == 0 && !ended_) {
    cancelled_ = true;
    killRuns();
  }
}

void LoopClipJob::watch(const std::shared_ptr<TranscoderRun> &run) { runs_.push_back(run); }

void LoopClipJob::forget(const std::shared_ptr<TranscoderRun> &run) { std::erase(runs_, run); }

// Asks the runs to die without waiting for them. They stay listed, and kill() does nothing to a
// process that is no longer running.
void LoopClipJob::killRuns() {
  for (const std::shared_ptr<TranscoderRun> &run : runs_) run->kill();
}

void LoopClipJob::abandon() {
  cancelled_ = true;
  for (const std::shared_ptr<TranscoderRun> &run : runs_) run->killNow(std::chrono::milliseconds(2000));
  // Emptied before the removal: the cache calls this at quit and again from its destructor, and
  // the second call then has no folder to remove.
  if (!folder_.isEmpty()) QDir(std::exchange(folder_, QString())).removeRecursively();
}

// A waiter that comes after the end is completed inside this call, before it returns.
void LoopClipJob::notifyEnd(Completion<void> waiter) {
  if (ended_) {
    waiter.complete();
    return;
  }
  waiters_.push_back(std::move(waiter));
}

// The end, clip and error are set before the waiters are completed, because the code they resume
// reads them straight away.
void LoopClipJob::finish(std::shared_ptr<const LoopClip> clip, QString error) {
  ended_ = true;
  clip_ = std::move(clip);
  error_ = std::move(error);
  runs_.clear();
  // The list is moved out first, so a waiter that calls back into the job cannot change the vector
  // being walked.
  for (Completion<void> &waiter : std::exchange(waiters_, {})) waiter.complete();
  emit finished();
}

QCoro::Task<void> LoopClipJob::run() {
  QPointer<LoopClipJob> self(this);
  std::shared_ptr<const LoopClip> clip;
  QString error;
  try {
    clip = co_await cut();
  } catch (const StateError &e) {
    error = e.text();
  } catch (const std::exception &e) {
    error = QString::fromUtf8(e.what());
  }
  // The job may have been destroyed during the wait; from here on its members are used.
  if (!self) co_return;
  folder_.clear();  // removed with the cut's frame
  // Kept before finish(), so code resumed by a waiter already finds the clip in the cache.
  if (clip && key_.known()) LoopClipCache::instance().keep(key_, clip);
  finish(std::move(clip), std::move(error));
  LoopClipCache::instance().ended(this);  // may delete this
}

// Gives a clip or throws; it does not return null. Stretches that fail by an exception end the
// cut, and only a null from cutInStretches leads to the single run.
QCoro::Task<std::shared_ptr<const LoopClip>> LoopClipJob::cut() {
  QPointer<LoopClipJob> self(this);
  const QString program = transcoder_.resolvedProgram();
  // This question is not among runs_, as other cuts may be waiting for the same answer, so letGo()
  // cannot kill it and the cancel is noticed on the next line.
  const bool muxStats = co_await transcoderHasMuxStats(program, transcoder_.killAfter);
  if (!self || cancelled_) throw StateError(QStringLiteral("已取消"));

  // The folder and everything in it go when this frame ends, whatever happens.
  QTemporaryDir folder(QDir(QDir::tempPath()).filePath(QStringLiteral("kolvane-loop-XXXXXX")));
  if (!folder.isValid()) {
    throw std::runtime_error("Creation of temporary directory failed: " + folder.errorString().toStdString());
  }
  // Recorded for abandon(), which cannot reach the QTemporaryDir inside this frame.
  folder_ = folder.path();
  const std::vector<LoopCutStretch> stretches = loopCutStretches(plan_, transcoder_.stretchCount());
  bool measured = false;
  if (stretches.size() > 1) {
    const QString tried = QDir(folder.path()).filePath(QStringLiteral("stretches"));
    std::shared_ptr<const LoopClip> clip = co_await cutInStretches(tried, program, muxStats, stretches);
    if (clip) {
      folder.remove();
      co_return clip;
    }
    // The stretches did not join: cut the clip in one run after all.
    QDir(tried).removeRecursively();
    // cutInStretches has already set quality_, so the single run reuses it instead of measuring
    // again.
    measured = true;
  }
  if (!measured) quality_ = co_await chooseQuality(folder.path(), program);
  if (!self || cancelled_) throw StateError(QStringLiteral("片段未准备完成"));

  const LoopCutFiles files = LoopCutFiles::in(folder.path());
  const QStringList args = loopCutArguments(plan_, source_, files, muxStats, quality_);
  std::shared_ptr<TranscoderRun> run = TranscoderRun::start(program, args, transcoder_.killAfterFor(plan_.lengthMs()));
  // The tee output of older ffmpeg does not honour -fs, so the size is watched either way.
  run->watchSize(files.mjpeg, kLoopMjpegCap);
  watch(run);
  co_await awaitRun(run);
  if (!self) throw StateError(QStringLiteral("片段未准备完成"));
  forget(run);
  // Asked before the success check: a run killed for its size has failed too and would otherwise
  // be reported with the general text.
  if (!cancelled_ && run->overCap()) throw StateError(QStringLiteral("片段超过预览预算"));
  if (cancelled_ || !run->succeeded()) throw StateError(QStringLiteral("片段未准备完成"));
  const int64_t m = QFileInfo(files.mjpeg).size();
  // Checked again on the finished file: -fs can stop ffmpeg without an error, and the last bytes
  // may be written between two looks of the size timer. A file of exactly the cap is refused.
  if (m < 1 || m >= kLoopMjpegCap) throw StateError(QStringLiteral("片段超过预览预算"));
  auto reading = QtConcurrent::run(readClip, files, muxStats);
  LoopClip clip = co_await reading;
  if (!self || cancelled_) throw StateError(QStringLiteral("已取消"));
  folder.remove();
  co_return std::make_shared<const LoopClip>(std::move(clip));
}

// The sound in one run and the frames in stretches side by side, all in `folder`; any run
// that fails ends the others. None when the stretches do not join into one clip.
QCoro::Task<std::shared_ptr<const LoopClip>> LoopClipJob::cutInStretches(QString folder, QString program,
                                                                         bool muxStats,
                                                                         std::vector<LoopCutStretch> stretches) {
  QPointer<LoopClipJob> self(this);
  const std::chrono::milliseconds killAfter = transcoder_.killAfterFor(plan_.lengthMs());
  // The job is the context object, so the connection goes with it and the handler cannot run on a
  // destroyed job.
  const auto endOthersOnFailure = [this](TranscoderRun *run) {
    connect(run, &TranscoderRun::finished, this, [this, run] {
      if (!run->succeeded()) killRuns();
    });
  };
  // The sound takes a fraction of the frames' time: it is cut while the quality is measured.
  QDir().mkpath(folder);
  const QString pcm = QDir(folder).filePath(QStringLiteral("audio.pcm"));
  std::vector<std::shared_ptr<TranscoderRun>> runs{
      TranscoderRun::start(program, loopAudioArguments(plan_, source_, pcm), killAfter)};
  watch(runs.front());
  endOthersOnFailure(runs.front().get());
  quality_ = co_await chooseQuality(folder, program);
  if (!self) throw StateError(QStringLiteral("片段未准备完成"));
  // Sound that failed during the measuring ended before there were stretches to kill, so the loop
  // below asks before starting each one.
  const auto soundFailed = [&runs] { return runs.front()->ended() && !runs.front()->succeeded(); };
  std::vector<LoopCutFiles> files;
  for (size_t k = 0; k < stretches.size() && !cancelled_ && !soundFailed(); ++k) {
    const QString dir = QDir(folder).filePath(QStringLiteral("stretch%1").arg(k));
    QDir().mkpath(dir);
    files.push_back(LoopCutFiles::in(dir));
    auto run = TranscoderRun::start(program, loopStretchArguments(stretches[k], source_, files.back(), muxStats, quality_),
                                    killAfter);
    // Each stretch is held to the whole cap; the size of the joined clip is checked after the
    // join.
    run->watchSize(files.back().mjpeg, kLoopMjpegCap);
    watch(run);
    endOthersOnFailure(run.get());
    runs.push_back(std::move(run));
  }
  bool overCap = false;
  // Fewer folders than stretches means the loop above stopped early, through a cancel or failed
  // sound.
  bool succeeded = files.size() == stretches.size();
  // Goes on after a failure so that overCap covers the whole list: a stretch over the cap brings
  // the others down, and the size must still be the reason reported.
  for (const std::shared_ptr<TranscoderRun> &run : runs) {
    co_await awaitRun(run);
    if (!self) throw StateError(QStringLiteral("片段未准备完成"));
    forget(run);
    overCap = overCap || run->overCap();
    succeeded = succeeded && run->succeeded();
  }
  if (!cancelled_ && overCap) throw StateError(QStringLiteral("片段超过预览预算"));
  if (cancelled_ || !succeeded) throw StateError(QStringLiteral("片段未准备完成"));
  // The lambda holds copies, plan_ included, because the job may be gone while the pool thread
  // still works.
  auto reading = QtConcurrent::run([plan = plan_, stretches, files, muxStats, pcm]() -> std::optional<LoopClip> {
    std::vector<LoopCutFrames> cuts;
    for (const LoopCutFiles &f : files) cuts.push_back({frameStatsOf(f, muxStats), readAll(f.mjpeg)});
    try {
      LoopCutFrames frames = joinLoopStretches(plan, stretches, cuts);
      return LoopClip{std::move(frames.frameStats), std::move(frames.mjpeg), readAll(pcm)};
    } catch (const LoopFrameIndex::FormatError &e) {
      qDebug() << "loop clip stretches not joined:" << e.what();
      return std::nullopt;
    }
  });
  std::optional<LoopClip> clip = co_await reading;
  if (!self || cancelled_) throw StateError(QStringLiteral("已取消"));
  // The null tells cut() to make the clip in one run.
  if (!clip) co_return std::shared_ptr<const LoopClip>();
  const int64_t m = clip->mjpeg.size();
  if (m < 1 || m >= kLoopMjpegCap) throw StateError(QStringLiteral("片段超过预览预算"));
  co_return std::make_shared<const LoopClip>(std::move(*clip));
}

// Cuts the section's first second at every rung in one run (one decode, one seek) and takes
// the best rung whose clip, estimated from it, fits. A measure that fails leaves the best
// rung: the real cut then says what is wrong.
QCoro::Task<LoopCutQuality> LoopClipJob::chooseQuality(const QString &folder, const QString &program) {
  const std::vector<LoopCutQuality> &rungs = loopCutRungs();
  if (plan_.lengthMs() <= kMeasureAboveMs) co_return rungs.front();
  QPointer<LoopClipJob> self(this);
  LoopCutPlan sample = plan_;
  // With origin 5000, cut 4750 and end 65000 the sample runs from 4750 to 6000: 1250 ms against
  // 60250 ms for the clip, so measured bytes are multiplied by 48.2.
  sample.end = std::min(plan_.end, plan_.origin + kMeasureMs);
  const double sampleMs = double(sample.end - sample.cut);
  const double clipMs = double(plan_.end - plan_.cut);
  const QString dir = QDir(folder).filePath(QStringLiteral("measure"));
  QDir().mkpath(dir);
  // Under the whole clip's timer: a measure killed early would leave a grainy clip too big.
  std::shared_ptr<TranscoderRun> run = TranscoderRun::start(
      program, loopMeasureArguments(sample, source_, rungs, dir), transcoder_.killAfterFor(plan_.lengthMs()));
  watch(run);
  co_await awaitRun(run);
  // The rung returned here is not used for a clip: the callers check for the same two conditions
  // and throw.
  if (!self || cancelled_) co_return rungs.front();
  forget(run);
  int chosen = 0;
  double estimate = 0;
  for (int i = 0; run->succeeded() && sampleMs > 0 && i < int(rungs.size()); ++i) {
    const int64_t bytes = QFileInfo(loopMeasureFile(dir, i)).size();
    // A rung without output makes the measure worthless, so the best rung is taken even if earlier
    // ones were too big.
    if (bytes <= 0) {
      chosen = 0;
      break;
    }
    // Set before the test, so when no rung fits the last and smallest one stands.
    chosen = i;
    estimate = double(bytes) * clipMs / sampleMs;
    if (estimate <= double(kLoopCutTargetBytes)) break;
  }
  QDir(dir).removeRecursively();
  if (chosen > 0) {
    qDebug().noquote() << "loop clip of" << clipMs / 1000.0 << "s cut at" << rungs[size_t(chosen)].maxSide
                       << "px, quality" << rungs[size_t(chosen)].quality << "to take about" << estimate / 1e6
                       << "MB";
  }
  co_return rungs[size_t(chosen)];
}

// ---------------------------------------------------------------- the session's clips

LoopClipCache &LoopClipCache::instance() {
  static LoopClipCache cache;
  // Runs once, at the first call, so the application object must exist by then for the quit hook
  // to be set.
  static const bool watchesQuit = [] {
    if (QCoreApplication *app = QCoreApplication::instance()) {
      QObject::connect(app, &QCoreApplication::aboutToQuit, [] { cache.abandonRunning(); });
    }
    return true;
  }();
  (void)watchesQuit;
  return cache;
}

void LoopClipCache::abandonRunning() {
  for (const std::shared_ptr<LoopClipJob> &job : running_) job->abandon();
}

// Of clips from 0 and from 8000 to the same end, a loop from 10000 gets the second. The result
// shares the clip, so a later eviction does not take it from its user.
std::optional<LoopClipCache::Kept> LoopClipCache::find(const LoopClipKey &key) {
  auto best = kept_.end();
  for (auto it = kept_.begin(); it != kept_.end(); ++it) {
    if (it->key.serves(key) && (best == kept_.end() || it->key.origin > best->key.origin)) best = it;
  }
  if (best == kept_.end()) return std::nullopt;
  kept_.splice(kept_.begin(), kept_, best);
  return kept_.front();
}

// Does not look among the finished clips, which is the part of find(). The job comes back without
// a hold: a caller that may lose interest pairs hold() with letGo().
std::shared_ptr<LoopClipJob> LoopClipCache::cut(const LoopClipKey &key, const LoopCutPlan &plan,
                                                const QString &source, const LoopTranscoder &transcoder) {
  for (const std::shared_ptr<LoopClipJob> &job : running_) {
    // A job whose waiters are just being completed is still listed, hence the check for its end.
    if (job->key().worthWaitingFor(key) && !job->ended()) return job;
  }
  auto job = std::make_shared<LoopClipJob>(key, plan, source, transcoder);
  // Listed before run(), which starts working inside the call and relies on the cache's share to
  // stay alive.
  running_.push_back(job);
  job->run();  // runs on by itself; the cache holds the job until it ends
  return job;
}

void LoopClipCache::ended(LoopClipJob *job) {
  // Dropped from the event loop: the job's own coroutine is still on the stack here.
  const auto it = std::find_if(running_.begin(), running_.end(),
                               [job](const std::shared_ptr<LoopClipJob> &j) { return j.get() == job; });
  if (it == running_.end()) return;
  std::shared_ptr<LoopClipJob> done = *it;
  running_.erase(it);
  QMetaObject::invokeMethod(QCoreApplication::instance(), [done] {}, Qt::QueuedConnection);
}

void LoopClipCache::keep(const LoopClipKey &key, std::shared_ptr<const LoopClip> clip) {
  // A clip cut again under the same key replaces the old one, so its bytes are not counted twice.
  kept_.remove_if([&key](const Kept &k) { return k.key == key; });
  kept_.push_front({key, std::move(clip)});
  int64_t total = 0;
  for (auto it = kept_.begin(); it != kept_.end();) {
    total += it->clip->bytes();
    // The newest clip stays even if it alone passes the budget. Older ones are tried in turn:
    // sizes of 60, 50 and 30 against a budget of 100 leave the 60 and the 30.
    if (total > kBudgetBytes && it != kept_.begin()) {
      total -= it->clip->bytes();
      it = kept_.erase(it);
    } else {
      ++it;
    }
  }
}

int64_t LoopClipCache::keptBytes() const {
  int64_t total = 0;
  for (const Kept &k : kept_) total += k.clip->bytes();
  return total;
}

// Running cuts are left alone and add their clips when they end.
void LoopClipCache::clear() { kept_.clear(); }

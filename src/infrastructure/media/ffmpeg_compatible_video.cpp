#include "infrastructure/media/ffmpeg_compatible_video.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <regex>
#include <stdexcept>

#include <QCoroFuture>
#include <QDir>
#include <QException>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtConcurrent>

#include "core/app_paths.h"
#include "core/state_error.h"
#include "core/video_source_rejected.h"
#include "infrastructure/media/video_container_formats.h"
#include "infrastructure/storage/file_hasher.h"
#include "infrastructure/storage/run_on_worker.h"

using nlohmann::ordered_json;

namespace {

const char *const kCancelled = "已取消";
const char *const kConversionFailed = "无法生成兼容视频";

// One conversion, shared by every attempt for the same cache file.
struct Conversion : std::enable_shared_from_this<Conversion> {
  Conversion(QString source, QString target) : source(std::move(source)), target(std::move(target)) {}
  QString source;
  QString target;
  std::optional<QFuture<QString>> started;
  int users = 0;
  bool cancelled = false;
  QProcess *process = nullptr;

  // The converted file; the conversion starts at the first call.
  QFuture<QString> result();
};

struct Check {
  std::shared_ptr<QPromise<void>> promise;
  QFuture<void> future;
};

struct Registry {
  QHash<QString, std::shared_ptr<Conversion>> jobs;
  QHash<QString, Check> checking;
  int busyCount = 0;
  std::optional<QFuture<ordered_json>> runningClear;
  QString ffmpegOverride;
  QString rootOverride;
};

Registry &registry() {
  static Registry r;
  return r;
}

// Runs a task to its end and hands its outcome to a future any number of awaiters share.
template <typename T>
QCoro::Task<void> fulfil(std::shared_ptr<QPromise<T>> promise, QCoro::Task<T> task) {
  try {
    promise->addResult(co_await std::move(task));
  } catch (...) {
    promise->setException(std::current_exception());
  }
  promise->finish();
}

template <typename T>
QFuture<T> share(QCoro::Task<T> task) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  QFuture<T> future = promise->future();
  fulfil<T>(promise, std::move(task));
  return future;
}

QString cacheFolder() {
  QString root = registry().rootOverride;
  if (root.isEmpty()) {
    root = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  }
  return QDir(root).filePath(QStringLiteral("compatible-video-v1"));
}

// A regular file as it stands: the same identity means the same bytes, short of a
// change that keeps size and modification time (which no ordinary writer does).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileIdentity &o) const {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};

size_t qHash(const FileIdentity &id, size_t seed = 0) {
  return qHashMulti(seed, quint64(id.device), quint64(id.inode), qint64(id.size), qint64(id.modified.tv_sec),
                    qint64(id.modified.tv_nsec));
}

std::optional<FileIdentity> identityOf(const QString &path) {
  struct stat info {};
  if (::stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::nullopt;
  }
  return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

// The SHA-256 of a source's bytes, remembered for the run by the file's identity, so
// a video the player refuses is read through once, not at every open. Blocking: runs
// on a worker.
QString sourceDigest(const QString &path) {
  static QMutex lock;
  static QHash<FileIdentity, QString> known;
  const std::optional<FileIdentity> before = identityOf(path);
  if (before) {
    const QMutexLocker locked(&lock);
    if (const auto it = known.constFind(*before); it != known.constEnd()) {
      return it.value();
    }
  }
  const QString digest = sha256HexOfFile(path);
  // Kept only when the file did not change while it was read.
  if (before && identityOf(path) == before) {
    const QMutexLocker locked(&lock);
    known.insert(*before, digest);
  }
  return digest;
}

// Replaces target (POSIX rename overwrites, which QFile::rename refuses to do).
bool moveOnto(const QString &from, const QString &to) {
  return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// One FFmpeg run; true when it exited 0 and left a non-empty out.
QCoro::Task<bool> runFfmpeg(std::shared_ptr<Conversion> job, QStringList arguments, QString out) {
  QProcess process;
  process.setProgram(FfmpegCompatibleVideo::ffmpegProgram());
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  job->process = &process;
  struct Detach {
    Conversion *job;
    ~Detach() { job->process = nullptr; }
  } detach{job.get()};

  // Resolves once the process has ended or could not be started; connected before
  // start, which may report a failure at once.
  auto ended = std::make_shared<QPromise<void>>();
  ended->start();
  auto failedToStart = std::make_shared<bool>(false);
  auto finish = [ended] {
    if (!ended->future().isFinished()) {
      ended->finish();
    }
  };
  QObject::connect(&process, &QProcess::finished, &process, finish);
  QObject::connect(&process, &QProcess::errorOccurred, &process,
                   [finish, failedToStart](QProcess::ProcessError error) {
                     if (error == QProcess::FailedToStart) {
                       *failedToStart = true;
                       finish();
                     }
                   });
  QFuture<void> end = ended->future();
  process.start();
  co_await end;
  if (*failedToStart) {
    throw std::runtime_error("cannot start " + process.program().toStdString() + ": " +
                             process.errorString().toStdString());
  }
  const QFileInfo written(out);
  co_return !job->cancelled && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
      written.isFile() && written.size() > 0;
}

QCoro::Task<QString> convert(std::shared_ptr<Conversion> job) {
  QTemporaryDir working(QDir(cacheFolder()).filePath(QStringLiteral("working-XXXXXX")));
  if (!working.isValid()) {
    throw StateError(QString::fromUtf8(kConversionFailed));
  }
  // The working folder goes with `working` in every case; after the rename it holds nothing.
  const QString out = working.filePath(QStringLiteral("video.mp4"));
  if (job->cancelled) {
    throw StateError(QString::fromUtf8(kCancelled));
  }
  bool converted = co_await runFfmpeg(job, FfmpegCompatibleVideo::conversionArguments(job->source, out, false), out);
  if (!converted && !job->cancelled) {
    // MP4 cannot hold every audio codec (wmav2, for one): try once more with the audio as AAC.
    QFile::remove(out);
    converted = co_await runFfmpeg(job, FfmpegCompatibleVideo::conversionArguments(job->source, out, true), out);
  }
  if (!converted || job->cancelled || !moveOnto(out, job->target)) {
    throw StateError(QString::fromUtf8(kConversionFailed));
  }
  co_return QString(job->target);  // a copy: QCoro moves from a non-const lvalue
}

QFuture<QString> Conversion::result() {
  if (!started) {
    started = share(convert(shared_from_this()));
  }
  return *started;
}

}  // namespace

struct FfmpegCompatibleVideo::Attempt {
  std::shared_ptr<Conversion> job;
  bool cancelled = false;
  bool counted = false;

  void throwIfCancelled() const {
    if (cancelled) {
      throw StateError(QString::fromUtf8(kCancelled));
    }
  }
};

namespace {

using Attempt = FfmpegCompatibleVideo::Attempt;

QCoro::Task<void> generateAndOpen(std::shared_ptr<Attempt> attempt, QString source, QString target,
                                  FfmpegCompatibleVideo::OpenCallback callback) {
  attempt->throwIfCancelled();
  Registry &reg = registry();
  std::shared_ptr<Conversion> job = reg.jobs.value(target);
  if (!job) {
    job = std::make_shared<Conversion>(source, target);
    reg.jobs.insert(target, job);
  }
  attempt->job = job;
  job->users += 1;
  std::exception_ptr failure;
  try {
    QFuture<QString> pending = job->result();
    QString converted;
    try {
      converted = co_await pending;
    } catch (...) {
      // A conversion killed because its users left fails; they see their own cancellation.
      attempt->throwIfCancelled();
      throw;
    }
    attempt->throwIfCancelled();
    co_await callback(converted);
  } catch (...) {
    failure = std::current_exception();
  }
  // Later opens find the finished cache file instead.
  if (reg.jobs.value(target) == job) {
    reg.jobs.remove(target);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

QCoro::Task<void> openAttempt(std::shared_ptr<Attempt> attempt, QString source,
                              FfmpegCompatibleVideo::OpenCallback callback) {
  Registry &reg = registry();
  // The count drops once, in cancel(): an object counts once, and not after its cancel.
  if (attempt->counted) {
    throw std::logic_error("FfmpegCompatibleVideo::open runs once per object");
  }
  attempt->throwIfCancelled();
  attempt->counted = true;
  reg.busyCount += 1;

  QCoro::Task<QString> hashing = runOnWorker([source] { return sourceDigest(source); });
  const QString digest = co_await hashing;
  attempt->throwIfCancelled();

  if (reg.runningClear) {
    QFuture<ordered_json> clearing = *reg.runningClear;
    try {
      co_await clearing;
    } catch (...) {
      // The clear's own caller sees its failure.
    }
  }

  const QString folder = cacheFolder();
  if (!QDir().mkpath(folder)) {
    throw StateError(QString::fromUtf8(kConversionFailed));
  }
  attempt->throwIfCancelled();

  const QString target = QDir(folder).filePath(digest + QStringLiteral(".mp4"));
  if (!reg.checking.contains(target) && !QFileInfo::exists(target)) {
    co_await generateAndOpen(attempt, source, target, callback);
    co_return;
  }

  // Checks of one cache file run one after another.
  std::optional<QFuture<void>> previous;
  if (reg.checking.contains(target)) {
    previous = reg.checking.value(target).future;
  }
  Check mine{std::make_shared<QPromise<void>>(), {}};
  mine.promise->start();
  mine.future = mine.promise->future();
  reg.checking.insert(target, mine);

  std::exception_ptr failure;
  try {
    if (previous) {
      co_await *previous;
    }
    attempt->throwIfCancelled();
    bool regenerate = true;
    if (QFileInfo::exists(target)) {
      try {
        co_await callback(target);
        regenerate = false;
      } catch (const VideoSourceRejected &) {
        if (attempt->cancelled) {
          throw;
        }
        // A cached copy the player refuses is converted again.
        QFile::remove(target);
      }
    }
    if (regenerate) {
      co_await generateAndOpen(attempt, source, target, callback);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  mine.promise->finish();
  if (reg.checking.contains(target) && reg.checking.value(target).promise == mine.promise) {
    reg.checking.remove(target);
  }
  if (failure) {
    std::rethrow_exception(failure);
  }
}

bool isVideoEntryName(const QString &name) {
  static const std::regex pattern("^[0-9a-f]{64}\\.mp4$");
  return std::regex_match(name.toStdString(), pattern);
}

qint64 plainFilesSize(const QString &folder) {
  qint64 total = 0;
  const QFileInfoList inside =
      QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QFileInfo &file : inside) {
    if (!file.isSymLink() && file.isFile()) {
      total += file.size();
    }
  }
  return total;
}

ordered_json infoMap(qint64 videoBytes, qint64 temporaryBytes) {
  ordered_json info = ordered_json::object();
  info["videoBytes"] = videoBytes;
  info["audioBytes"] = 0;
  info["temporaryBytes"] = temporaryBytes;
  info["videoBudgetBytes"] = 0;
  info["audioBudgetBytes"] = 0;
  info["busy"] = registry().busyCount > 0;
  return info;
}

QCoro::Task<ordered_json> scan(bool remove, bool report) {
  qint64 videoBytes = 0;
  qint64 temporaryBytes = 0;
  qint64 deletedBytes = 0;
  qint64 deletedFiles = 0;
  ordered_json failedFiles = ordered_json::array();

  const QString folder = cacheFolder();
  if (QFileInfo(folder).isDir()) {
    const QFileInfoList entries = QDir(folder).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
      const QString name = entry.fileName();
      if (entry.isSymLink()) {
        continue;
      }
      const bool video = entry.isFile() && isVideoEntryName(name);
      const bool working = entry.isDir() && name.startsWith(QStringLiteral("working-"));
      if (!video && !working) {
        continue;
      }
      const qint64 size = video ? entry.size() : plainFilesSize(entry.filePath());
      // Opens may start while the clear runs: look at the busy count before each entry.
      if (remove && registry().busyCount == 0) {
        const QString path = entry.filePath();
        QFuture<bool> deleting = QtConcurrent::run([path, working] {
          return working ? QDir(path).removeRecursively() : QFile::remove(path);
        });
        if (co_await deleting) {
          deletedBytes += size;
          deletedFiles += 1;
          continue;
        }
        failedFiles.push_back(name.toStdString());
      }
      (video ? videoBytes : temporaryBytes) += size;
    }
  }

  ordered_json info = infoMap(videoBytes, temporaryBytes);
  if (!report) {
    co_return info;
  }
  ordered_json cleared = ordered_json::object();
  cleared["deletedBytes"] = deletedBytes;
  cleared["deletedFiles"] = deletedFiles;
  cleared["failedFiles"] = failedFiles;
  cleared["remaining"] = info;
  cleared["busy"] = registry().busyCount > 0;
  co_return cleared;
}

}  // namespace

FfmpegCompatibleVideo::FfmpegCompatibleVideo() : attempt_(std::make_shared<Attempt>()) {}

FfmpegCompatibleVideo::~FfmpegCompatibleVideo() { cancel(); }

QCoro::Task<void> FfmpegCompatibleVideo::open(QString source, OpenCallback callback) {
  // The attempt's state outlives this object, so a running open survives its owner dropping it.
  return openAttempt(attempt_, std::move(source), std::move(callback));
}

void FfmpegCompatibleVideo::cancel() {
  Attempt &a = *attempt_;
  if (a.cancelled) {
    return;
  }
  a.cancelled = true;
  Registry &reg = registry();
  if (a.counted) {
    reg.busyCount -= 1;
  }
  if (a.job) {
    std::shared_ptr<Conversion> job = a.job;
    job->users -= 1;
    if (job->users == 0) {
      if (reg.jobs.value(job->target) == job) {
        reg.jobs.remove(job->target);
      }
      job->cancelled = true;
      if (job->process != nullptr) {
        job->process->kill();
      }
    }
  }
}

bool FfmpegCompatibleVideo::cancelled() const { return attempt_->cancelled; }

bool FfmpegCompatibleVideo::counted() const { return attempt_->counted; }

bool FfmpegCompatibleVideo::joined() const { return attempt_->job != nullptr; }

QCoro::Task<QString> FfmpegCompatibleVideo::directory() { co_return cacheFolder(); }

QCoro::Task<ordered_json> FfmpegCompatibleVideo::cache(bool clear) {
  Registry &reg = registry();
  if (!clear) {
    co_return co_await scan(false, false);
  }
  if (reg.busyCount > 0) {
    co_return co_await scan(false, true);
  }
  if (reg.runningClear) {
    QFuture<ordered_json> running = *reg.runningClear;
    co_return co_await running;
  }
  QFuture<ordered_json> clearing = share(scan(true, true));
  reg.runningClear = clearing;
  std::exception_ptr failure;
  ordered_json report;
  try {
    report = co_await clearing;
  } catch (...) {
    failure = std::current_exception();
  }
  reg.runningClear.reset();
  if (failure) {
    std::rethrow_exception(failure);
  }
  co_return report;
}

int FfmpegCompatibleVideo::busyCount() { return registry().busyCount; }

QStringList FfmpegCompatibleVideo::conversionArguments(const QString &source, const QString &out,
                                                       bool encodeAudio) {
  // An absolute path can be read neither as an option nor as a protocol URL, the
  // input may reach no other protocol and only a real video container is read,
  // so a file's content can make FFmpeg fetch nothing else, here or elsewhere.
  return {QStringLiteral("-nostdin"),
          QStringLiteral("-hide_banner"),
          QStringLiteral("-loglevel"),
          QStringLiteral("error"),
          QStringLiteral("-protocol_whitelist"),
          QString::fromLatin1(kVideoInputProtocols),
          QStringLiteral("-format_whitelist"),
          QString::fromLatin1(kVideoContainerFormats),
          QStringLiteral("-i"),
          QFileInfo(source).absoluteFilePath(),
          QStringLiteral("-map"),
          QStringLiteral("0:v:0"),
          QStringLiteral("-map"),
          QStringLiteral("0:a:0?"),
          QStringLiteral("-c:v"),
          QStringLiteral("libx264"),
          QStringLiteral("-b:v"),
          QStringLiteral("1800k"),
          QStringLiteral("-pix_fmt"),
          QStringLiteral("nv12"),
          QStringLiteral("-fps_mode"),
          QStringLiteral("passthrough"),
          QStringLiteral("-c:a"),
          encodeAudio ? QStringLiteral("aac") : QStringLiteral("copy"),
          QStringLiteral("-movflags"),
          QStringLiteral("+faststart"),
          QFileInfo(out).absoluteFilePath()};
}

QString FfmpegCompatibleVideo::ffmpegProgram() {
  if (!registry().ffmpegOverride.isEmpty()) {
    return registry().ffmpegOverride;
  }
  return QDir(executableDir()).filePath(QStringLiteral("media_tools/ffmpeg"));
}

void FfmpegCompatibleVideo::setFfmpegProgram(const QString &program) { registry().ffmpegOverride = program; }

void FfmpegCompatibleVideo::setCacheRoot(const QString &folder) { registry().rootOverride = folder; }

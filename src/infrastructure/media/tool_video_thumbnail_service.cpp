#include "infrastructure/media/tool_video_thumbnail_service.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QCoroProcess>
#include <QCoroSignal>

#include "core/app_paths.h"
#include "core/async_semaphore.h"
#include "core/state_error.h"
#include "infrastructure/media/process_release.h"

namespace {

const QString kCoversFolder = QStringLiteral("pack_covers");
const QString kToolName = QStringLiteral("kolvane_thumbnail");
const QString kFrameName = QStringLiteral("frame.jpg");
// Once killed, the tool has this long to report its end.
constexpr std::chrono::milliseconds kReapAfterKill{5000};
constexpr std::chrono::milliseconds kStartLimit{10000};

[[noreturn]] void fail(const QString &message) { throw std::runtime_error(message.toStdString()); }

QString makeCoversDir(const QString &libraryRoot) {
  const QString dir = QDir(libraryRoot).filePath(kCoversFolder);
  if (!QDir().mkpath(dir)) {
    throw StateError(QStringLiteral("无法创建封面文件夹：") + dir);
  }
  return dir;
}

// A pack id names a file inside pack_covers; anything that would leave the folder is refused.
bool isPlainFileName(const QString &name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// Runs the tool on `video` into a fresh "cover-" folder beside `target` and moves its
// frame over `target`. None when the tool fails or gives no frame; throws when the run
// itself cannot be set up (temporary folder, start, move).
QCoro::Task<std::optional<QString>> runTool(QString video, QString target, std::chrono::milliseconds killAfter,
                                            std::shared_ptr<AsyncSemaphore> runSlots) {
  AsyncSemaphore::Permit permit = co_await runSlots->acquire();

  const QString folder = QFileInfo(target).absolutePath();
  QTemporaryDir temp(QDir(folder).filePath(QStringLiteral("cover-XXXXXX")));
  if (!temp.isValid()) {
    fail(QStringLiteral("cannot create a temporary folder in ") + folder + QStringLiteral(": ") + temp.errorString());
  }
  const QString frame = temp.filePath(kFrameName);

  // On the heap: a child that outlives its kill is reaped later, not waited for here.
  const OwnedProcess owned = makeOwnedProcess();
  QProcess &process = *owned;
  process.setProgram(ToolVideoThumbnailService::toolPath());
  process.setArguments(QStringList{video, frame});
  process.setStandardInputFile(QProcess::nullDevice());
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(QIODevice::ReadOnly);
  // A start that fails (no tool, not executable) ends in NotRunning without `started`.
  while (process.state() == QProcess::Starting) {
    const auto changed = co_await qCoro(&process, &QProcess::stateChanged, kStartLimit);
    if (!changed) break;
  }
  if (process.state() == QProcess::Starting) {
    fail(QStringLiteral("the thumbnail tool did not start in time"));
  }
  if (process.state() == QProcess::NotRunning && process.error() == QProcess::FailedToStart) {
    fail(QStringLiteral("cannot start ") + process.program() + QStringLiteral(": ") + process.errorString());
  }
  auto awaitable = qCoro(process);
  if (process.state() != QProcess::NotRunning) {
    const bool finished = co_await awaitable.waitForFinished(killAfter);
    if (!finished && process.state() != QProcess::NotRunning) {
      qDebug().noquote() << QStringLiteral("thumbnail tool still running after %1 ms; killing it").arg(killAfter.count());
      process.kill();
      co_await awaitable.waitForFinished(kReapAfterKill);
    }
  }
  const bool succeeded = process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit &&
                         process.exitCode() == 0;
  if (!succeeded || !QFileInfo(frame).isFile()) {
    co_return std::nullopt;
  }
  // A rename within pack_covers replaces an older cover in one step.
  std::error_code error;
  std::filesystem::rename(QFile::encodeName(frame).toStdString(), QFile::encodeName(target).toStdString(), error);
  if (error) {
    fail(QStringLiteral("cannot move the cover to ") + target + QStringLiteral(": ") +
         QString::fromStdString(error.message()));
  }
  co_return target;
}

}  // namespace

ToolVideoThumbnailService::ToolVideoThumbnailService() : ToolVideoThumbnailService(Options{}) {}

ToolVideoThumbnailService::ToolVideoThumbnailService(Options options)
    : options_(options), runSlots_(AsyncSemaphore::create(options.maxConcurrentRuns)) {}

ToolVideoThumbnailService::~ToolVideoThumbnailService() = default;

QString ToolVideoThumbnailService::toolPath() { return QDir(executableDir()).filePath(kToolName); }

QCoro::Task<std::optional<QString>> ToolVideoThumbnailService::generate(QString packId, QString libraryRoot,
                                                                        QString videoPath) {
  // Everything this run needs is copied first; the run never touches the service again.
  const std::chrono::milliseconds killAfter = options_.killAfter;
  std::shared_ptr<AsyncSemaphore> runSlots = runSlots_;

  if (!QFileInfo::exists(videoPath)) {
    co_return std::nullopt;
  }
  const QString covers = makeCoversDir(libraryRoot);
  if (!isPlainFileName(packId)) {
    qDebug().noquote() << QStringLiteral("VideoThumbnailService.generate failed: pack id is not a file name: ") + packId;
    co_return std::nullopt;
  }
  const QString target = QDir(covers).filePath(packId + QStringLiteral(".jpg"));
  std::optional<QString> cover;
  bool failed = false;
  QString failure;
  try {
    cover = co_await runTool(videoPath, target, killAfter, std::move(runSlots));
  } catch (const std::exception &e) {
    failed = true;
    failure = QString::fromUtf8(e.what());
  }
  if (failed) {
    qDebug().noquote() << QStringLiteral("VideoThumbnailService.generate failed: ") + failure;
    co_return std::nullopt;
  }
  co_return cover;
}

QCoro::Task<QString> ToolVideoThumbnailService::coversDir(QString libraryRoot) {
  co_return makeCoversDir(libraryRoot);
}

QCoro::Task<void> ToolVideoThumbnailService::deleteCover(std::optional<QString> path) {
  if (!path || path->isEmpty()) co_return;
  try {
    if (QFileInfo(*path).isFile()) {
      QFile::remove(*path);
    }
  } catch (...) {
    // Deleting a cover is best effort.
  }
  co_return;
}

#pragma once
// Helpers shared by the source files of PracticeScreenState: failure texts and logs,
// detached tasks, releasing a player that was let go, and a file check on a worker.
#include <exception>
#include <memory>

#include <QDebug>
#include <QFileInfo>
#include <QPointer>
#include <QString>
#include <QCoroTask>

#include "core/run_detached.h"
#include "core/state_error.h"
#include "core/storage_failure_reason.h"
#include "core/unsupported_error.h"
#include "features/media_library/local_pack_repository.h"
#include "features/playback/video_player_adapter.h"
#include "infrastructure/storage/file_system_error.h"
#include "infrastructure/storage/run_on_worker.h"

namespace practice_screen_internal {

// The text of a failure as the screen shows it after its prefix. A failed file-system
// call gives only its reason: the call and the library's own file names go to the log.
inline QString failureText(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const StateError &e) {
    return QStringLiteral("Bad state: ") + e.text();
  } catch (const FileSystemError &e) {
    return storageFailureReason(e.error());
  } catch (const UnsupportedError &e) {
    return QStringLiteral("Unsupported operation: ") + e.text();
  } catch (const std::exception &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("未知错误");
  }
}

// The whole failure, for the log.
inline QString failureDetail(const std::exception_ptr &failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const FileSystemError &e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return failureText(failure);
  }
}

inline void logFailure(const char *where, const std::exception_ptr &failure) {
  qWarning().noquote() << "practice screen:" << where << "failed:" << failureDetail(failure);
}

// The final save: the state may be gone before it ends.
inline QCoro::Task<void> upsertDetached(QPointer<LocalPackRepository> repository, DancePack pack) {
  try {
    if (!repository) co_return;
    auto awaited1 = repository->upsert(std::move(pack));
    co_await awaited1;
  } catch (...) {
    logFailure("final progress save", std::current_exception());
  }
}

// Releases a player the state has let go; the adapter lives until its release ends.
inline QCoro::Task<void> releaseDetached(std::unique_ptr<VideoPlayerAdapter> player) {
  if (!player) co_return;
  try {
    auto awaited2 = player->release();
    co_await awaited2;
  } catch (...) {
    logFailure("releasing a player", std::current_exception());
  }
  if (player) player.release()->deleteLater();
}

inline QCoro::Task<bool> fileExists(QString path) {
  auto awaited3 = runOnWorker([path] { return !path.isEmpty() && QFileInfo::exists(path); });
  co_return co_await awaited3;
}

}  // namespace practice_screen_internal

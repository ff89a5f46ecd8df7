#include "infrastructure/storage/atomic_json_store.h"

#include <exception>

#include <QFileInfo>
#include <QPromise>

#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

// Marks a write finished for the writes queued behind it, however the job ends.
struct FinishOnExit {
  std::shared_ptr<QPromise<void>> promise;
  ~FinishOnExit() { promise->finish(); }
};

QCoro::Task<void> failedWrite(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

QCoro::Task<void> writeAfter(QFuture<void> before, std::shared_ptr<QPromise<void>> done, QString file,
                             QByteArray text) {
  FinishOnExit finish{done};
  co_await before;
  // The task is a named local: g++ 12 destroys temporaries of a co_await expression twice.
  auto job = [file, text] { AtomicJsonStore::replaceFile(file, text); };
  QCoro::Task<void> replaced = runOnWorker(std::move(job));
  co_await replaced;
}

}  // namespace

AtomicJsonStore::AtomicJsonStore() : tail_(QtFuture::makeReadyFuture()) {}

QCoro::Task<void> AtomicJsonStore::write(const QString &file, const Json &value) {
  QByteArray text;
  try {
    text = dumpJsonBytes(value);
  } catch (...) {
    return failedWrite(std::current_exception());
  }
  return writeText(file, std::move(text));
}

QCoro::Task<void> AtomicJsonStore::writeText(const QString &file, QByteArray text) {
  auto done = std::make_shared<QPromise<void>>();
  done->start();
  QFuture<void> before = tail_;
  // The tail only says "finished"; the write's own error goes to its caller alone.
  tail_ = done->future();
  return writeAfter(std::move(before), std::move(done), file, std::move(text));
}

void AtomicJsonStore::replaceFile(const QString &file, const QByteArray &text) {
  const QString folder = QFileInfo(file).absolutePath();
  const QString pending = pendingPath(file);
  ensureFolder(folder);
  try {
    writeFileSynced(pending, text);
  } catch (...) {
    // A part-written pending file is of no use and may hold the space a retry needs.
    removeFileQuietly(pending);
    throw;
  }
  if (isRegularFile(file)) keepAsPrevious(file, previousPath(file));
  renameReplacing(pending, file);
  syncFolder(folder);
}

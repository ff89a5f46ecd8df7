#include "infrastructure/storage/atomic_json_store.h"

#include <cstdint>
#include <exception>
#include <map>

#include <QFileInfo>
#include <QMutex>
#include <QPromise>

#include "infrastructure/storage/durable_files.h"
#include "infrastructure/storage/library_root.h"
#include "infrastructure/storage/run_on_worker.h"

namespace {

// The last write queued for each file by any store of the process. Every replacement of
// a file goes through its one ".pending" name, so two stores of one file (a second
// repository on the same root) must take turns as well.
class FileQueues {
 public:
  struct Turn {
    QFuture<void> before;
    std::uint64_t serial = 0;
  };

  static FileQueues &instance() {
    // Never freed: writes may still finish while statics are destroyed.
    static auto *queues = new FileQueues();
    return *queues;
  }

  // One spelling for every path of one file: links above it resolved, the name kept.
  static QString keyOf(const QString &file) {
    const QFileInfo info(cleanAbsolutePath(file));
    return linkResolvedPath(info.path()) + QLatin1Char('/') + info.fileName();
  }

  Turn enqueue(const QString &key, const QFuture<void> &done) {
    const QMutexLocker lock(&mutex_);
    Entry &entry = tails_[key];
    Turn turn{entry.serial == 0 ? QtFuture::makeReadyFuture() : entry.tail, ++serial_};
    entry = Entry{done, turn.serial};
    return turn;
  }

  // Drops the file's entry once its last queued write has ended.
  void finished(const QString &key, std::uint64_t serial) {
    const QMutexLocker lock(&mutex_);
    const auto it = tails_.find(key);
    if (it != tails_.end() && it->second.serial == serial) tails_.erase(it);
  }

 private:
  struct Entry {
    QFuture<void> tail;
    std::uint64_t serial = 0;
  };
  QMutex mutex_;
  std::map<QString, Entry> tails_;
  std::uint64_t serial_ = 0;
};

// Marks a write finished for the writes queued behind it, however the job ends.
struct FinishOnExit {
  std::shared_ptr<QPromise<void>> promise;
  QString key;
  std::uint64_t serial;
  ~FinishOnExit() {
    promise->finish();
    FileQueues::instance().finished(key, serial);
  }
};

QCoro::Task<void> failedWrite(std::exception_ptr error) {
  std::rethrow_exception(error);
  co_return;
}

QCoro::Task<void> writeAfter(QFuture<void> before, FileQueues::Turn turn, QString key,
                             std::shared_ptr<QPromise<void>> done, QString file, QByteArray text) {
  FinishOnExit finish{done, std::move(key), turn.serial};
  co_await before;
  co_await turn.before;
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
  QString key = FileQueues::keyOf(file);
  FileQueues::Turn turn = FileQueues::instance().enqueue(key, done->future());
  return writeAfter(std::move(before), std::move(turn), std::move(key), std::move(done), file, std::move(text));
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

#include "infrastructure/storage/library_write_gate.h"

#include <map>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>

#include "infrastructure/storage/library_root.h"

namespace {

void resumeLater(std::coroutine_handle<> waiter) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), [waiter] { waiter.resume(); }, Qt::QueuedConnection);
}

}  // namespace

LibraryWriteGate &LibraryWriteGate::forRoot(const QString &root) {
  // Never freed: passes and closures may outlive any owner but the process.
  static auto *gates = new std::map<QString, std::shared_ptr<LibraryWriteGate>>();
  // Links are resolved in the folders above the root, so every spelling of one library
  // shares a gate. The root's own name stays as given: a restore renames the root itself
  // (a link there too), and the key must not change while the root is away.
  const QFileInfo absolute(cleanAbsolutePath(root));
  const QString key = QDir::cleanPath(linkResolvedPath(absolute.path()) + QLatin1Char('/') + absolute.fileName());
  auto &gate = (*gates)[key];
  if (!gate) gate = std::shared_ptr<LibraryWriteGate>(new LibraryWriteGate());
  return *gate;
}

LibraryWriteGate::Pass &LibraryWriteGate::Pass::operator=(Pass &&other) noexcept {
  if (this != &other) {
    release();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void LibraryWriteGate::Pass::release() {
  if (gate_) {
    gate_->passReturned();
    gate_.reset();
  }
}

LibraryWriteGate::Closure &LibraryWriteGate::Closure::operator=(Closure &&other) noexcept {
  if (this != &other) {
    reopen();
    gate_ = std::move(other.gate_);
  }
  return *this;
}

void LibraryWriteGate::Closure::reopen() {
  if (gate_) {
    gate_->closureEnded();
    gate_.reset();
  }
}

bool LibraryWriteGate::EnterAwaiter::await_ready() noexcept {
  if (gate_->closed_ || !gate_->closeWaiters_.empty()) return false;
  ++gate_->passes_;
  return true;
}

bool LibraryWriteGate::CloseAwaiter::await_ready() noexcept {
  if (gate_->closed_ || gate_->passes_ > 0) return false;
  gate_->closed_ = true;
  return true;
}

void LibraryWriteGate::passReturned() {
  --passes_;
  if (passes_ == 0) admitNext();
}

void LibraryWriteGate::closureEnded() {
  closed_ = false;
  admitNext();
}

// The gate is free of holders of one kind: a waiting close goes first, else every
// waiting writer is let in at once.
void LibraryWriteGate::admitNext() {
  if (closed_ || passes_ > 0) return;
  if (!closeWaiters_.empty()) {
    closed_ = true;
    const std::coroutine_handle<> next = closeWaiters_.front();
    closeWaiters_.pop_front();
    resumeLater(next);
    return;
  }
  while (!enterWaiters_.empty()) {
    ++passes_;
    resumeLater(enterWaiters_.front());
    enterWaiters_.pop_front();
  }
}

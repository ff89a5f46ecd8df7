#pragma once
// A counting semaphore for coroutines on the UI thread: `co_await semaphore->acquire()`
// suspends until a permit is free and hands back a Permit that frees it when destroyed.
// Waiters are served first come, first served; a freed permit passes straight to the
// next waiter, which resumes from the event loop (never inside the releasing call).
#include <coroutine>
#include <deque>
#include <memory>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>

class AsyncSemaphore : public std::enable_shared_from_this<AsyncSemaphore> {
 public:
  class Permit {
   public:
    Permit() = default;
    explicit Permit(std::shared_ptr<AsyncSemaphore> owner) : owner_(std::move(owner)) {}
    Permit(Permit &&other) noexcept : owner_(std::move(other.owner_)) {}
    Permit &operator=(Permit &&other) noexcept {
      if (this != &other) {
        release();
        owner_ = std::move(other.owner_);
      }
      return *this;
    }
    Permit(const Permit &) = delete;
    Permit &operator=(const Permit &) = delete;
    ~Permit() { release(); }

   private:
    void release() {
      if (owner_) {
        owner_->release();
        owner_.reset();
      }
    }
    std::shared_ptr<AsyncSemaphore> owner_;
  };

  class Acquire {
   public:
    explicit Acquire(std::shared_ptr<AsyncSemaphore> owner) : owner_(std::move(owner)) {}
    bool await_ready() const noexcept {
      if (owner_->available_ > 0) {
        --owner_->available_;
        return true;
      }
      return false;
    }
    void await_suspend(std::coroutine_handle<> waiter) { owner_->waiting_.push_back(waiter); }
    Permit await_resume() { return Permit(owner_); }

   private:
    std::shared_ptr<AsyncSemaphore> owner_;
  };

  static std::shared_ptr<AsyncSemaphore> create(int permits) {
    return std::shared_ptr<AsyncSemaphore>(new AsyncSemaphore(permits < 1 ? 1 : permits));
  }

  Acquire acquire() { return Acquire(shared_from_this()); }

  int available() const { return available_; }
  int waiting() const { return static_cast<int>(waiting_.size()); }

 private:
  explicit AsyncSemaphore(int permits) : available_(permits) {}

  void release() {
    if (waiting_.empty()) {
      ++available_;
      return;
    }
    // The permit goes to the next waiter as it is; the count stays unchanged.
    const std::coroutine_handle<> next = waiting_.front();
    waiting_.pop_front();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [next] { next.resume(); }, Qt::QueuedConnection);
  }

  int available_;
  std::deque<std::coroutine_handle<>> waiting_;
};

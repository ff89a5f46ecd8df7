#pragma once
// Keeps the library's writers (the pack and take repositories) out of the library root
// while a restore swaps directories or rolls a swap back. Between those renames the root
// is absent; a writer that created a folder or an index there would leave two libraries
// behind and the recovery would refuse every later start.
//
// Writers: before the first file-system change of an operation (making the root or a
// media folder, copying a media file, writing a take journal or an index), take a pass
//     LibraryWriteGate::Pass pass = co_await LibraryWriteGate::forRoot(root).enter();
// and keep it until the operation's last file step has completed. Passes are shared:
// any number of writers hold them at once.
//
// The restore: `co_await gate.close()` waits until every pass is given back and keeps
// new writers waiting until the Closure it returns is destroyed. A writer that arrives
// while a close is waiting waits behind it, so a close is never starved.
//
// All calls come from the UI thread. Waiters resume from the event loop, never inside
// the call that frees them.
#include <coroutine>
#include <deque>
#include <memory>

#include <QString>

class LibraryWriteGate : public std::enable_shared_from_this<LibraryWriteGate> {
 public:
  // The one gate of a library root (made absolute, links above it resolved); made on
  // first use and kept for the whole run.
  static LibraryWriteGate &forRoot(const QString &root);

  class Pass {
   public:
    Pass() = default;
    explicit Pass(std::shared_ptr<LibraryWriteGate> gate) : gate_(std::move(gate)) {}
    Pass(Pass &&other) noexcept = default;
    Pass &operator=(Pass &&other) noexcept;
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;
    ~Pass() { release(); }
    void release();

   private:
    std::shared_ptr<LibraryWriteGate> gate_;
  };

  class Closure {
   public:
    Closure() = default;
    explicit Closure(std::shared_ptr<LibraryWriteGate> gate) : gate_(std::move(gate)) {}
    Closure(Closure &&other) noexcept = default;
    Closure &operator=(Closure &&other) noexcept;
    Closure(const Closure &) = delete;
    Closure &operator=(const Closure &) = delete;
    ~Closure() { reopen(); }
    void reopen();

   private:
    std::shared_ptr<LibraryWriteGate> gate_;
  };

  class EnterAwaiter {
   public:
    explicit EnterAwaiter(std::shared_ptr<LibraryWriteGate> gate) : gate_(std::move(gate)) {}
    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> waiter) { gate_->enterWaiters_.push_back(waiter); }
    Pass await_resume() { return Pass(gate_); }

   private:
    std::shared_ptr<LibraryWriteGate> gate_;
  };

  class CloseAwaiter {
   public:
    explicit CloseAwaiter(std::shared_ptr<LibraryWriteGate> gate) : gate_(std::move(gate)) {}
    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> waiter) { gate_->closeWaiters_.push_back(waiter); }
    Closure await_resume() { return Closure(gate_); }

   private:
    std::shared_ptr<LibraryWriteGate> gate_;
  };

  EnterAwaiter enter() { return EnterAwaiter(shared_from_this()); }
  CloseAwaiter close() { return CloseAwaiter(shared_from_this()); }

  bool isClosed() const { return closed_; }
  int passes() const { return passes_; }
  int waitingWriters() const { return static_cast<int>(enterWaiters_.size()); }

 private:
  LibraryWriteGate() = default;
  void passReturned();
  void closureEnded();
  void admitNext();

  int passes_ = 0;
  bool closed_ = false;
  std::deque<std::coroutine_handle<>> enterWaiters_;
  std::deque<std::coroutine_handle<>> closeWaiters_;
};

#include "runtime/dispatch_queue.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace runtime {

namespace {

// A call waiting in the queue; lives on the stack of its caller, who waits in RunAndWait until it is done.
struct QueuedCall {
  const std::function<void()>* Call = nullptr;
  std::exception_ptr Error;  // guarded by State::Mutex
  bool Ran = false;          // guarded by State::Mutex
  bool Done = false;         // guarded by State::Mutex: the caller may go on (and the entry go away)
};

}  // namespace

struct DispatchQueue::State {
  std::atomic<std::thread::id> Owner{};  // written by BindOwner, read anywhere

  std::mutex Mutex;
  std::condition_variable CallDone;    // callers waiting for their call
  std::condition_variable OwnerWakes;  // the owner sleeping in ServeUntil or Process
  std::deque<QueuedCall*> Calls;       // guarded by Mutex
  bool ShutDown = false;               // guarded by Mutex
  bool Interrupted = false;            // guarded by Mutex: an Interrupt() no wait has taken yet
  // Guarded by Mutex; shared, so that a caller runs its copy outside the lock.
  std::shared_ptr<const std::function<void()>> Wakeup;

  bool OnOwnerThread() const { return Owner.load() == std::this_thread::get_id(); }

  // Releases every queued caller; the lock is held.
  void ReleaseAll() {
    for (QueuedCall* call : Calls)
      call->Done = true;
    Calls.clear();
    CallDone.notify_all();
  }

  std::size_t Serve() {
    if (!OnOwnerThread()) return 0;
    std::size_t served = 0;
    std::unique_lock lock(Mutex);
    while (!Calls.empty()) {
      QueuedCall* next = Calls.front();
      Calls.pop_front();
      lock.unlock();
      std::exception_ptr error;
      try {
        (*next->Call)();
      } catch (...) {
        error = std::current_exception();
      }
      ++served;
      lock.lock();
      next->Error = error;
      next->Ran = true;
      next->Done = true;  // the caller may now return: the entry is not touched after this
      CallDone.notify_all();
    }
    return served;
  }

  // Sleeps until a call is queued (for the owner), an interrupt comes or the deadline passes; takes the
  // interrupt. False when the deadline passed.
  bool Sleep(std::optional<Clock::time_point> deadline) {
    const bool serving = OnOwnerThread();
    std::unique_lock lock(Mutex);
    const auto news = [&] { return Interrupted || (serving && !Calls.empty()); };
    bool woken = true;
    if (deadline.has_value()) {
      woken = OwnerWakes.wait_until(lock, *deadline, news);
    } else {
      OwnerWakes.wait(lock, news);
    }
    Interrupted = false;
    return woken;
  }
};

DispatchQueue::DispatchQueue() : state_(std::make_shared<State>()) {}

DispatchQueue::~DispatchQueue() {
  Shutdown();
}

void DispatchQueue::BindOwner() {
  std::lock_guard lock(state_->Mutex);
  state_->Owner = std::this_thread::get_id();
  state_->ShutDown = false;
}

bool DispatchQueue::HasOwner() const {
  return state_->Owner.load() != std::thread::id{};
}

bool DispatchQueue::OnOwnerThread() const {
  return state_->OnOwnerThread();
}

bool DispatchQueue::RunAndWait(const std::function<void()>& call) {
  if (!HasOwner() || OnOwnerThread()) {
    call();
    return true;
  }
  // The state stays while this caller is inside, even should the queue object go meanwhile.
  const std::shared_ptr<State> state = state_;
  QueuedCall queued;
  queued.Call = &call;
  std::shared_ptr<const std::function<void()>> wakeup;
  {
    std::lock_guard lock(state->Mutex);
    if (state->ShutDown) return false;
    state->Calls.push_back(&queued);
    state->OwnerWakes.notify_all();
    wakeup = state->Wakeup;
  }
  // Outside the lock: a wake-up may take locks of its own, and whoever holds them may call into the queue.
  if (wakeup != nullptr && *wakeup) (*wakeup)();
  std::unique_lock lock(state->Mutex);
  state->CallDone.wait(lock, [&] { return queued.Done; });
  if (queued.Error) std::rethrow_exception(queued.Error);
  return queued.Ran;
}

std::size_t DispatchQueue::Serve() {
  return state_->Serve();
}

void DispatchQueue::SetWakeup(std::function<void()> wakeup) {
  auto shared = wakeup ? std::make_shared<const std::function<void()>>(std::move(wakeup)) : nullptr;
  std::shared_ptr<const std::function<void()>> replaced;
  {
    std::lock_guard lock(state_->Mutex);
    replaced = std::exchange(state_->Wakeup, std::move(shared));
  }
  // `replaced` goes here, outside the lock: what it holds may take locks of its own when it goes.
}

void DispatchQueue::Interrupt() {
  std::lock_guard lock(state_->Mutex);
  state_->Interrupted = true;
  state_->OwnerWakes.notify_all();
}

bool DispatchQueue::ServeUntil(const std::function<bool()>& done, std::optional<Clock::time_point> deadline) {
  for (;;) {
    state_->Serve();
    if (done()) return true;
    // done() is looked at without the queue's lock: whoever makes it true may hold a lock of its own while it
    // interrupts (a ManualResetEvent does).
    if (!state_->Sleep(deadline)) {
      state_->Serve();
      return done();
    }
  }
}

std::size_t DispatchQueue::Process(std::chrono::milliseconds timeout) {
  std::size_t served = state_->Serve();
  state_->Sleep(Clock::now() + timeout);
  served += state_->Serve();
  return served;
}

void DispatchQueue::Shutdown() {
  std::lock_guard lock(state_->Mutex);
  state_->ShutDown = true;
  state_->ReleaseAll();
}

std::function<std::size_t()> DispatchQueue::Server() const {
  return [weak = std::weak_ptr<State>(state_)]() -> std::size_t {
    const std::shared_ptr<State> state = weak.lock();
    return state != nullptr ? state->Serve() : 0;
  };
}

}  // namespace runtime

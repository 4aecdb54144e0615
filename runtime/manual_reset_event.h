// A manual-reset event: stays set until reset; every waiter sees it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "runtime/dispatch_queue.h"

namespace runtime {

class ManualResetEvent {
 public:
  explicit ManualResetEvent(bool initially_set) : set_(initially_set) {}

  // Notifies while holding the lock: a waiter that sees the event set may destroy it at once (a task's "done"
  // event), so Set must not touch it after the lock is released.
  void Set() {
    std::lock_guard lock(mutex_);
    set_ = true;
    changed_.notify_all();
    for (DispatchQueue* queue : waking_)
      queue->Interrupt();
  }
  void Reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  bool IsSet() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  void Wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return set_; });
  }
  bool WaitFor(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  friend bool WaitServing(DispatchQueue* queue, const ManualResetEvent& event,
                          std::optional<std::chrono::milliseconds> timeout);

  void AddWaking(DispatchQueue* queue) const {
    std::lock_guard lock(mutex_);
    waking_.push_back(queue);
  }
  void RemoveWaking(DispatchQueue* queue) const {
    std::lock_guard lock(mutex_);
    waking_.erase(std::find(waking_.begin(), waking_.end(), queue));
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_;  // guarded by mutex_
  // Guarded by mutex_: the queues whose owners wait for the event while serving them; Set interrupts them.
  mutable std::vector<DispatchQueue*> waking_;
};

// Waits for the event, at most for the timeout when one is given; true when it is set. On the owner thread of
// the queue, the calls queued meanwhile are served as they come (a worker the owner waits for may be waiting
// for the owner), and the wait ends as soon as the event is set. Elsewhere, or without a queue, it only
// waits.
bool WaitServing(DispatchQueue* queue, const ManualResetEvent& event,
                 std::optional<std::chrono::milliseconds> timeout = std::nullopt);

}  // namespace runtime

// A queue of calls for one owner thread. A component that raises its events on its owner's thread (the
// thread that drives it: Qt's main thread in the window, the command line's main loop) owns one; workers
// hand calls to it and wait until the owner has run them. The owner runs them when it serves the queue:
// from its event loop, which the queue's wake-up tells of every call, and in every wait of its own for a
// worker of the component (ServeUntil), which sleeps on the queue's own condition and wakes for a call or an
// Interrupt() from any thread. Each component has its own queue, so two components can be served apart.
//
// Threads: RunAndWait, Interrupt, SetWakeup and Shutdown from any thread; Serve, ServeUntil and Process on
// the owner thread (elsewhere they run nothing).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace runtime {

class DispatchQueue {
 public:
  using Clock = std::chrono::steady_clock;

  // Without an owner until BindOwner.
  DispatchQueue();
  // Shuts the queue down; no call may be on its way into RunAndWait any more.
  ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // The calling thread becomes the owner, and a queue shut down earlier opens again.
  void BindOwner();
  bool HasOwner() const;
  bool OnOwnerThread() const;

  // On the owner thread, or while the queue has no owner: runs the call at once. Elsewhere: queues it, calls
  // the wake-up and waits until the owner has run it; an exception thrown by the call is rethrown here.
  // After Shutdown() the call is dropped, because nobody will serve it any more. True when the call ran.
  bool RunAndWait(const std::function<void()>& call);

  // Runs every call queued so far, and those queued while they run. Returns how many ran (0 off the owner
  // thread, which runs none).
  std::size_t Serve();

  // Called on the queuing thread each time a call is queued (outside the queue's lock), so that an event
  // loop schedules Serve(). A caller that queued just before it was replaced may still call the old one, and
  // a copy of it may go on that caller's thread. Empty for none.
  void SetWakeup(std::function<void()> wakeup);

  // Wakes a ServeUntil or Process of the owner (from any thread) so that it looks at its condition again.
  // An interrupt that finds nobody waiting makes the next wait return at once.
  void Interrupt();

  // Serves calls as they come until done() holds or the deadline passes, sleeping in between; done() is
  // looked at on entry, after each round of calls and after each Interrupt(). Returns done(). Off the owner
  // thread it serves nothing and only waits.
  bool ServeUntil(const std::function<bool()>& done,
                  std::optional<Clock::time_point> deadline = std::nullopt);

  // Serves what is queued, sleeps until a call is queued, Interrupt() is called or the timeout passes, and
  // serves what came. Returns how many calls ran. For a loop that has nothing else to wait for.
  std::size_t Process(std::chrono::milliseconds timeout);

  // Nobody will serve the queue any more: queued and later calls are dropped and their callers released.
  void Shutdown();

  // A function that serves the queue (on its owner thread) while the queue lives and does nothing once it
  // is gone: what an event loop runs later, when the wake-up has told it of a call.
  std::function<std::size_t()> Server() const;

 private:
  struct State;
  // Shared with the callers inside RunAndWait and with every Server(), which may outlive the queue object.
  std::shared_ptr<State> state_;
};

}  // namespace runtime

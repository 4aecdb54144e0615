// What every conversion of the front end needs around the conversion queue: a main loop that serves the
// engines' calls and wakes for them, a stop on Ctrl-C, and the engines' warnings on stderr.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/interrupt_request.h"
#include "engine/vidrel.h"
#include "queue/conversion_queue.h"
#include "runtime/dispatch_queue.h"
#include "runtime/logger.h"

namespace cli {

// The front end's main loop: it serves the event queues of its engines (their events, the conversion
// queue's terminations) and sleeps between its rounds until there is news: a call queued on one of those
// queues, an engine's message (Wake), or a stop signal (a descriptor that becomes readable, as a signal
// handler cannot notify a condition variable).
class MainLoopWaiter {
 public:
  // Throws std::system_error when the loop's wake-up cannot be made.
  MainLoopWaiter();
  ~MainLoopWaiter();
  MainLoopWaiter(const MainLoopWaiter&) = delete;
  MainLoopWaiter& operator=(const MainLoopWaiter&) = delete;

  // Binds the queue to the calling thread (the loop's), has each call queued there wake the loop, and serves
  // it in every round from now on. The queue goes before the loop does.
  void Serve(runtime::DispatchQueue& queue);
  // Serves every queue once; returns how many calls ran.
  std::size_t ServeQueues();

  // Any thread.
  void Wake();
  // Returns once woken since the last return, or once `readable` (a descriptor; -1 for none) can be read.
  void WaitForNews(int readable = -1);

 private:
  int wake_descriptor_;  // an eventfd; written by Wake, drained by WaitForNews
  // The loop's thread only: each serves its queue while the queue lives.
  std::vector<std::function<std::size_t()>> servers_;
};

// Keeps the warnings and errors ("warning: ...", "error: ...") of the engines it listens to, each engine's
// tasks through their own logs, and those of the process that belong to no task (reading a file back), while
// it lives, until the main thread takes them to print them between its progress lines; each new one wakes the
// waiter. The engines must outlive it.
class QueuedEngineMessages {
 public:
  explicit QueuedEngineMessages(MainLoopWaiter& waiter);
  ~QueuedEngineMessages();
  QueuedEngineMessages(const QueuedEngineMessages&) = delete;
  QueuedEngineMessages& operator=(const QueuedEngineMessages&) = delete;

  void Listen(engine::TCustomVidrel& engine);
  std::vector<std::string> Take();

 private:
  // Shared with the handlers, which may still be running on a worker while this object goes.
  struct Queue {
    explicit Queue(MainLoopWaiter& waiter) : Waiter(waiter) {}
    void Add(runtime::TLogLevel level, const std::string& line);

    MainLoopWaiter& Waiter;
    std::mutex Mutex;  // guards Lines
    std::vector<std::string> Lines;
  };

  std::shared_ptr<Queue> queue_;
  std::vector<engine::TCustomVidrel*> engines_;
};

// Prints the warnings and errors (a damaged input, a read error) of the engine's tasks, and of the process
// where they belong to no task, on stderr as they happen, while it lives; each starts on a line of its own,
// below a progress line that a terminal shows. The engine must outlive it.
class EngineMessagesOnStderr {
 public:
  explicit EngineMessagesOnStderr(engine::TCustomVidrel& engine);
  ~EngineMessagesOnStderr();
  EngineMessagesOnStderr(const EngineMessagesOnStderr&) = delete;
  EngineMessagesOnStderr& operator=(const EngineMessagesOnStderr&) = delete;

 private:
  engine::TCustomVidrel& engine_;
};

enum class Outcome { kDone, kFailed, kAborted };

struct RunResult {
  Outcome Kind = Outcome::kFailed;
  std::string ErrorText;  // kFailed
};

// A failure with the text on one line: some of the engine's messages break their lines the way a dialog box
// wants ("\r\n").
RunResult Failure(std::string text);

// Binds the engine's media libraries; false, with the reason in error, when they cannot be bound.
bool BindMediaLibraries(engine::TVidrel& vidrel, std::string& error);

// Runs the queue's jobs to their end: ticks the queue, serves the engines' queues, does `between` after each
// round (printing messages), and stops the run once on an interrupt. Returns once the queue has told AllDone
// (which the listener turns into over == true).
void DriveQueue(queue::ConversionQueue& conversions, MainLoopWaiter& waiter,
                const InterruptRequest& interrupt, const bool& over, const std::function<void()>& between);

}  // namespace cli

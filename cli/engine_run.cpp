#include "cli/engine_run.h"

#include <cstddef>
#include <cstdio>
#include <utility>

#include "runtime/logger.h"
#include "runtime/main_thread.h"
#include "runtime/program_folder.h"

namespace cli {
namespace {

// How long the main loop sleeps at most before it looks at the interrupt flag again (a signal handler
// cannot wake a condition variable).
constexpr std::chrono::milliseconds kPollSlice{50};

// A warning or an error on a line of its own; info and verbose lines too where the level they passed asks for
// the engine's own account ("loglevel=verbose": streams, stage times).
void PrintEngineMessage(runtime::TLogLevel level, runtime::TLogLevel level_passed, const std::string& line) {
  if (level == runtime::llWarning || level == runtime::llError) {
    std::fprintf(stderr, "\n%s: %s\n", level == runtime::llError ? "error" : "warning", line.c_str());
  } else if ((level == runtime::llInfo || level == runtime::llVerbose) &&
             level_passed >= runtime::llVerbose) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

}  // namespace

void MainLoopWaiter::Wake() {
  std::lock_guard lock(mutex_);
  news_ = true;
  changed_.notify_all();
}

void MainLoopWaiter::WaitForNews(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [this] { return news_; });
  news_ = false;
}

MainThreadWakeup::MainThreadWakeup(MainLoopWaiter& waiter) {
  runtime::SetMainThreadWakeup([&waiter] { waiter.Wake(); });
}

MainThreadWakeup::~MainThreadWakeup() {
  runtime::SetMainThreadWakeup({});
}

QueuedEngineMessages::QueuedEngineMessages(MainLoopWaiter& waiter) : queue_(std::make_shared<Queue>(waiter)) {
  // Messages come from the workers, which must not wait for the main thread here.
  runtime::Logger().SetTriggerEventInMainThread(false);
  runtime::Logger().SetOnLog([queue = queue_](const runtime::LogSource*, std::uint32_t,
                                              runtime::TLogLevel level,
                                              const std::string& line) { queue->Add(level, line); });
}

QueuedEngineMessages::~QueuedEngineMessages() {
  for (engine::TCustomVidrel* engine : engines_)
    engine->SetOnTaskLog(nullptr);
  runtime::Logger().SetOnLog(nullptr);
}

void QueuedEngineMessages::Listen(engine::TCustomVidrel& engine) {
  engine.SetOnTaskLog([queue = queue_](engine::TCustomVidrel&, const engine::TTaskLogLine& line) {
    queue->Add(line.Level, line.Text);
  });
  engines_.push_back(&engine);
}

void QueuedEngineMessages::Queue::Add(runtime::TLogLevel level, const std::string& line) {
  if (level != runtime::llWarning && level != runtime::llError) return;
  {
    std::lock_guard lock(Mutex);
    Lines.push_back((level == runtime::llError ? "error: " : "warning: ") + line);
  }
  Waiter.Wake();
}

std::vector<std::string> QueuedEngineMessages::Take() {
  std::lock_guard lock(queue_->Mutex);
  return std::exchange(queue_->Lines, {});
}

EngineMessagesOnStderr::EngineMessagesOnStderr(engine::TCustomVidrel& engine) : engine_(engine) {
  engine_.SetOnTaskLog([](engine::TCustomVidrel&, const engine::TTaskLogLine& line) {
    PrintEngineMessage(line.Level, line.TaskLogLevel, line.Text);
  });
  // Messages come from the workers, which must not wait for the main thread here.
  runtime::Logger().SetTriggerEventInMainThread(false);
  runtime::Logger().SetOnLog(
      [](const runtime::LogSource*, std::uint32_t, runtime::TLogLevel level, const std::string& line) {
        PrintEngineMessage(level, runtime::Logger().LogLevel(), line);
      });
}

EngineMessagesOnStderr::~EngineMessagesOnStderr() {
  engine_.SetOnTaskLog(nullptr);
  runtime::Logger().SetOnLog(nullptr);
}

RunResult Failure(std::string text) {
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at)) {
    text.erase(at, 1);
  }
  return RunResult{Outcome::kFailed, std::move(text)};
}

bool BindMediaLibraries(engine::TVidrel& vidrel, std::string& error) {
  if (vidrel.LoadMediaLibraries(runtime::ProgramFolder())) return true;
  error = "the media libraries cannot be bound: " + vidrel.LastErrorText();
  return false;
}

void DriveQueue(queue::ConversionQueue& conversions, MainLoopWaiter& waiter,
                const InterruptRequest& interrupt, const bool& over, const std::function<void()>& between) {
  bool stop_asked = false;
  while (true) {
    if (interrupt.Requested() && !stop_asked) {
      conversions.Stop();
      stop_asked = true;
    }
    // A file that cannot start frees its lane at once: the next one is tried in the same round.
    while (!over && conversions.Step() > 0) {
    }
    runtime::ServeQueuedCalls();
    if (between) between();
    if (over) return;
    waiter.WaitForNews(kPollSlice);
  }
}

}  // namespace cli

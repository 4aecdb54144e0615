#include "cli/engine_run.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <utility>

#include "runtime/logger.h"
#include "runtime/program_folder.h"

namespace cli {
namespace {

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

MainLoopWaiter::MainLoopWaiter() : wake_descriptor_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (wake_descriptor_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

MainLoopWaiter::~MainLoopWaiter() {
  ::close(wake_descriptor_);
}

void MainLoopWaiter::Serve(runtime::DispatchQueue& queue) {
  queue.BindOwner();
  queue.SetWakeup([this] { Wake(); });
  servers_.push_back(queue.Server());
}

std::size_t MainLoopWaiter::ServeQueues() {
  std::size_t served = 0;
  for (const auto& serve : servers_)
    served += serve();
  return served;
}

void MainLoopWaiter::Wake() {
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and a full counter wakes the loop as well.
  [[maybe_unused]] const ssize_t written = ::write(wake_descriptor_, &one, sizeof one);
}

void MainLoopWaiter::WaitForNews(int readable) {
  std::array<pollfd, 2> watched{{{wake_descriptor_, POLLIN, 0}, {readable, POLLIN, 0}}};
  const nfds_t count = readable >= 0 ? 2 : 1;
  while (::poll(watched.data(), count, -1) < 0 && errno == EINTR) {
  }
  std::uint64_t woken = 0;
  [[maybe_unused]] const ssize_t taken = ::read(wake_descriptor_, &woken, sizeof woken);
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
    const std::size_t served = waiter.ServeQueues();
    if (between) between();
    if (over) return;
    if (served > 0) continue;  // a termination among them frees its lane: the next round starts a job there
    // Once the stop is asked, the signal's descriptor (which stays readable) has nothing more to say.
    waiter.WaitForNews(stop_asked ? -1 : interrupt.WakeDescriptor());
  }
}

}  // namespace cli

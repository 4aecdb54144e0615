// A log of one piece of work (a conversion task): a handler and a level of its own, so that work running at
// the same time as other work logs apart from it. A line reaches a sink when its sender names the sink
// (RoutedLogSource), or when it is logged on a thread while a LogSinkScope of the sink is open there, which
// is how the libraries' lines find it. A line that reaches no sink goes to the process's logger (TFFLogger).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/log_source.h"
#include "runtime/logger.h"

namespace runtime {

class LogSink {
 public:
  LogSink() = default;
  // Gives up its own level, so the libraries' level follows the sinks that remain. No scope may still name
  // it.
  ~LogSink();
  LogSink(const LogSink&) = delete;
  LogSink& operator=(const LogSink&) = delete;

  // Without a handler the sink's lines go on to the process logger's handler, filtered at the sink's level.
  void SetHandler(TLogEvent handler);
  // Where the handler runs: with TriggerEventInMainThread and an event queue, on the queue's owner thread
  // while the logging thread waits; otherwise (the default) on the logging thread itself. The queue must stay
  // until it is taken away again (nullptr).
  bool TriggerEventInMainThread() const { return trigger_in_main_thread_.load(); }
  void SetTriggerEventInMainThread(bool value) { trigger_in_main_thread_ = value; }
  void SetEventQueue(DispatchQueue* queue) { event_queue_ = queue; }

  // The level the sink filters with: its own once one is set, until then the process logger's.
  TLogLevel Level() const;
  bool HasOwnLevel() const { return own_level_.load() != kNoOwnLevel; }
  void SetLevel(TLogLevel level);
  // The texts TFFLogger::SetLogLevelByText takes; anything else throws std::invalid_argument and leaves the
  // level as it was.
  void SetLevelByText(std::string_view text);

 private:
  friend class TFFLogger;
  static constexpr int kNoOwnLevel = -1;

  TLogLevel LevelOr(TLogLevel process_level) const;
  // A line that passed the sink's level; logger null: no process logger exists to fall back on.
  void Deliver(TFFLogger* logger, const LogSource* sender, std::uint32_t thread_id, TLogLevel level,
               const std::string& line) const;

  std::mutex level_mutex_;  // one level change at a time, so the logger's count of own levels stays right
  std::atomic<int> own_level_{kNoOwnLevel};
  std::atomic<bool> trigger_in_main_thread_{false};
  std::atomic<DispatchQueue*> event_queue_{nullptr};  // set by the sink's owner, read by every logging thread
  mutable std::mutex handler_mutex_;                  // guards handler_; never held while the handler runs
  TLogEvent handler_;
};

// Makes `sink` the calling thread's current sink while it lives, and the previous one again afterwards; null
// makes no sink current. Open one wherever a task's work runs: on its worker, on each of its pipeline's
// threads, and around its set-up on the main thread.
class LogSinkScope {
 public:
  explicit LogSinkScope(LogSink* sink);
  ~LogSinkScope();
  LogSinkScope(const LogSinkScope&) = delete;
  LogSinkScope& operator=(const LogSinkScope&) = delete;

 private:
  LogSink* previous_;
};

// The sink of the innermost scope open on this thread; null when there is none.
LogSink* CurrentLogSink();

// Sets the level of the sink current on this thread or, on a thread without one, the process logger's level.
// For settings that raise the verbosity of the work under way (a task's "debug" option).
void SetCurrentLogLevel(TLogLevel level);

// A sender whose messages go to a sink of its own, whichever thread logs them.
class RoutedLogSource : public LogSource {
 public:
  // Null: the sink current on the logging thread.
  virtual LogSink* OwnLogSink() const = 0;
};

}  // namespace runtime

/*
 * Implements per-task log sinks, their own levels and handlers, and the thread-local current sink
 * that LogSinkScope sets. Every change of a sink's own level is reported to
 * TFFLogger::CountSinkLevel, under level_mutex_, so the logger's count of own levels stays
 * consistent.
 */
#include "runtime/log_sink.h"

#include "runtime/dispatch_queue.h"

namespace runtime {
namespace {

// The sink of the innermost scope open on this thread.
thread_local LogSink* t_current_sink = nullptr;

}  // namespace

LogSink::~LogSink() {
  std::lock_guard lock(level_mutex_);
  // exchange makes the old value and the reset one step, so a racing SetLevel cannot be counted
  // twice.
  const int own = own_level_.exchange(kNoOwnLevel);
  if (own != kNoOwnLevel) TFFLogger::CountSinkLevel(own, kNoOwnLevel);
}

void LogSink::SetHandler(TLogEvent handler) {
  std::lock_guard lock(handler_mutex_);
  handler_ = std::move(handler);
}

TLogLevel LogSink::Level() const {
  return LevelOr(Logger().LogLevel());
}

TLogLevel LogSink::LevelOr(TLogLevel process_level) const {
  const int own = own_level_.load();
  return own == kNoOwnLevel ? process_level : static_cast<TLogLevel>(own);
}

void LogSink::SetLevel(TLogLevel level) {
  std::lock_guard lock(level_mutex_);
  const int before = own_level_.exchange(level);
  if (before != level) TFFLogger::CountSinkLevel(before, level);
}

void LogSink::SetLevelByText(std::string_view text) {
  SetLevel(LogLevelOfText(text));
}

void LogSink::Deliver(TFFLogger* logger, const LogSource* sender, std::uint32_t thread_id, TLogLevel level,
                      const std::string& line) const {
  TLogEvent handler;
  {
    std::lock_guard lock(handler_mutex_);
    // The handler is copied and then run unlocked, so a handler may call SetHandler without
    // deadlocking.
    handler = handler_;
  }
  if (!handler) {
    if (logger != nullptr) logger->Deliver(sender, thread_id, level, line);
    return;
  }
  DispatchQueue* queue = event_queue_.load();
  if (TriggerEventInMainThread() && queue != nullptr) {
    queue->RunAndWait([&] { handler(sender, thread_id, level, line); });
  } else {
    handler(sender, thread_id, level, line);
  }
}

// Scopes nest by saving the previous sink, so they must end in reverse order on the thread that
// opened them.
LogSinkScope::LogSinkScope(LogSink* sink) : previous_(t_current_sink) {
  t_current_sink = sink;
}

LogSinkScope::~LogSinkScope() {
  t_current_sink = previous_;
}

LogSink* CurrentLogSink() {
  return t_current_sink;
}

void SetCurrentLogLevel(TLogLevel level) {
  if (LogSink* sink = CurrentLogSink()) {
    sink->SetLevel(level);
  } else {
    Logger().SetLogLevel(level);
  }
}

}  // namespace runtime

#include "cli/interrupt_request.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>

namespace cli {
namespace {

constexpr int kSignalsThatEndAtOnce = 3;

// Changed from the signal handler, so it must be lock-free.
std::atomic<int> g_signal_count{0};
static_assert(std::atomic<int>::is_always_lock_free);
// The write end of the live request's pipe (-1 for none); the handler writes a byte there.
std::atomic<int> g_wake_write{-1};

void OnStopSignal(int signal) {
  if (const int wake = g_wake_write.load(); wake >= 0) {
    const int saved_errno = errno;
    const char byte = 1;
    // Non-blocking: a full pipe is readable already.
    [[maybe_unused]] const ssize_t written = ::write(wake, &byte, 1);
    errno = saved_errno;
  }
  if (g_signal_count.fetch_add(1) + 1 < kSignalsThatEndAtOnce) return;
  // Both calls are async-signal-safe; the signal, delivered again, ends the program as it would have.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal, &default_action, nullptr);
  raise(signal);
}

void Catch(int signal, struct sigaction& previous) {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, &previous);
}

}  // namespace

InterruptRequest::InterruptRequest() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::system_error(errno, std::generic_category(), "pipe2");
  wake_read_ = ends[0];
  wake_write_ = ends[1];
  g_wake_write.store(wake_write_);
  g_signal_count.store(0);
  Catch(SIGINT, previous_interrupt_);
  Catch(SIGTERM, previous_terminate_);
}

InterruptRequest::~InterruptRequest() {
  sigaction(SIGINT, &previous_interrupt_, nullptr);
  sigaction(SIGTERM, &previous_terminate_, nullptr);
  g_wake_write.store(-1);
  ::close(wake_write_);
  ::close(wake_read_);
}

bool InterruptRequest::Requested() const {
  return g_signal_count.load() > 0;
}

}  // namespace cli

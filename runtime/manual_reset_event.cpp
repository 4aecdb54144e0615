#include "runtime/manual_reset_event.h"

namespace runtime {

bool WaitServing(DispatchQueue* queue, const ManualResetEvent& event,
                 std::optional<std::chrono::milliseconds> timeout) {
  if (queue == nullptr || !queue->OnOwnerThread()) {
    if (!timeout.has_value()) {
      event.Wait();
      return true;
    }
    return event.WaitFor(*timeout);
  }
  std::optional<DispatchQueue::Clock::time_point> deadline;
  if (timeout.has_value()) deadline = DispatchQueue::Clock::now() + *timeout;
  // Serving never throws (a call's exception goes back to its caller), so the queue is taken off again.
  event.AddWaking(queue);
  const bool set = queue->ServeUntil([&event] { return event.IsSet(); }, deadline);
  event.RemoveWaking(queue);
  return set;
}

}  // namespace runtime

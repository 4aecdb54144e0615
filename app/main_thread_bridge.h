// Serves one component's event queue from the Qt event loop: binds the queue to Qt's main thread, and each
// call a worker queues there sends one wake-up signal to the event loop, so the component's events reach the
// window without polling, and modal dialogs and every other nested loop keep serving them. Only the signal
// crosses Qt's event queue; the calls themselves wait in the component's queue.
#pragma once

#include <QObject>
#include <cstddef>
#include <functional>
#include <memory>

#include "runtime/dispatch_queue.h"

namespace app {

class MainThreadBridge final : public QObject {
  Q_OBJECT
 public:
  // On Qt's main thread. The queue may go before the bridge or after it.
  explicit MainThreadBridge(runtime::DispatchQueue& queue);
  // Stops serving from the event loop; the component's own waits still serve its queue.
  ~MainThreadBridge() override;
  MainThreadBridge(const MainThreadBridge&) = delete;
  MainThreadBridge& operator=(const MainThreadBridge&) = delete;

 signals:
  // Emitted on the queuing worker; received on the main thread.
  void CallsQueued();

 private:
  struct Handle;
  std::shared_ptr<Handle> handle_;
  std::function<std::size_t()> serve_;  // serves the queue while it lives
};

}  // namespace app

#include "app/main_thread_bridge.h"

#include <mutex>

namespace app {

// The bridge as the workers reach it: a wake-up may be on its way while the bridge goes, so the bridge is
// taken away under the lock before it is destroyed.
struct MainThreadBridge::Handle {
  std::mutex Lock;
  MainThreadBridge* Bridge = nullptr;  // under Lock
};

MainThreadBridge::MainThreadBridge(runtime::DispatchQueue& queue)
    : handle_(std::make_shared<Handle>()), serve_(queue.Server()) {
  handle_->Bridge = this;
  connect(
      this, &MainThreadBridge::CallsQueued, this, [this] { serve_(); }, Qt::QueuedConnection);
  queue.BindOwner();
  queue.SetWakeup([handle = handle_] {
    // Runs on the queuing worker; a queued signal never waits, so no worker can block on a busy window.
    std::lock_guard hold(handle->Lock);
    if (handle->Bridge != nullptr) emit handle->Bridge->CallsQueued();
  });
}

MainThreadBridge::~MainThreadBridge() {
  // The queue keeps its wake-up, which finds no bridge from now on; signals already on their way go with
  // this object.
  std::lock_guard hold(handle_->Lock);
  handle_->Bridge = nullptr;
}

}  // namespace app

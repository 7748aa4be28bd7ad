#pragma once
// A time-out exemption that outlives the packet handler that began it: it travels with career
// work across threads and ends when that work is done, dropped or fails, whichever comes first.
// It holds the connection weakly, so that pending work never keeps a closed connection alive.
#include <atomic>
#include <memory>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class HeldTimeoutExemption {
 public:
  // Adds DisableTimeoutsComponent.
  explicit HeldTimeoutExemption(rivo::DualConnection& connection);
  // Removes it, unless End did already.
  ~HeldTimeoutExemption();
  HeldTimeoutExemption(const HeldTimeoutExemption&) = delete;
  HeldTimeoutExemption& operator=(const HeldTimeoutExemption&) = delete;

  // Removes it now; any thread.
  void End();

 private:
  std::weak_ptr<rivo::DualConnection> connection_;
  std::atomic<bool> ended_{false};
};

}  // namespace vek::server

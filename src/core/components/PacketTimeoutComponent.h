#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

namespace vek::server::components {

// When the connection's last packet arrived, in 100-ns ticks of the wall clock. Refreshed on the
// I/O threads and read by the time-out watchdog, hence atomic.
struct PacketTimeoutComponent {
  static constexpr std::string_view component_name = "struct vek::server::components::PacketTimeoutComponent";

  explicit PacketTimeoutComponent(std::int64_t time = 0) : last_packet_time(time) {}

  std::atomic<std::int64_t> last_packet_time;
};

}  // namespace vek::server::components

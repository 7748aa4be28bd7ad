#pragma once
#include <string_view>

namespace vek::server::components {

// While present, the connection is exempt from the packet time-out watchdog.
struct DisableTimeoutsComponent {
  static constexpr std::string_view component_name =
      "struct vek::server::components::DisableTimeoutsComponent";
};

}  // namespace vek::server::components

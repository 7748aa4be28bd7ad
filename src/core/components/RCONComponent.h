#pragma once
#include <string_view>

namespace vek::server::components {

// Its presence grants administrator (RCON) rights.
struct RCONComponent {
  static constexpr std::string_view component_name = "struct vek::server::components::RCONComponent";
};

}  // namespace vek::server::components

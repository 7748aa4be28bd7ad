#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

#include "wire/VehicleCustomization.h"

namespace vek::server::components {

// The vehicle an administrator forces on the player whenever it spawns.
class SpawnOverrideComponent {
 public:
  static constexpr std::string_view component_name = "class vek::server::components::SpawnOverrideComponent";

  SpawnOverrideComponent() = default;
  SpawnOverrideComponent(std::uint32_t model, std::optional<VehicleCustomization> block)
      : model_hash(model), customization(block) {}

  std::uint32_t model_hash = 0;
  std::optional<VehicleCustomization> customization;
};

}  // namespace vek::server::components

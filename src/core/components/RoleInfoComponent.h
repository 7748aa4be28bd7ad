#pragma once
#include <string_view>
#include <utility>

#include "core/RoleDefinition.h"

namespace vek::server::components {

// The player's role, as the roles service defined it at sign-in or at the last role reload.
class RoleInfoComponent {
 public:
  static constexpr std::string_view component_name = "class vek::server::components::RoleInfoComponent";

  RoleInfoComponent() = default;
  explicit RoleInfoComponent(RoleDefinition definition) : role(std::move(definition)) {}

  RoleDefinition role;
};

}  // namespace vek::server::components

#pragma once
// The player's identity set as the sign-in found it: every user name, IP-address hash and
// hardware-id hash known to belong to the same person.
#include <string_view>
#include <utility>

#include "core/IdentitySet.h"

namespace vek::server::components {

struct PlayerIdentityComponent : IdentitySet {
  static constexpr std::string_view component_name =
      "struct vek::server::components::PlayerIdentityComponent";

  PlayerIdentityComponent() = default;
  explicit PlayerIdentityComponent(IdentitySet identity) : IdentitySet(std::move(identity)) {}
};

}  // namespace vek::server::components

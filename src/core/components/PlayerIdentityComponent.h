#pragma once
// The player's identity as the sign-in found it: every user name, IP-address hash and hardware-id
// hash known then to belong to the same person, held as where to read them, since a crowded
// address would make a copy of them grow with every player who ever signed in there.
#include <string_view>
#include <utility>

#include "core/IdentityKey.h"

namespace vek::server::components {

struct PlayerIdentityComponent : IdentityKey {
  static constexpr std::string_view component_name =
      "struct vek::server::components::PlayerIdentityComponent";

  PlayerIdentityComponent() = default;
  explicit PlayerIdentityComponent(IdentityKey identity) : IdentityKey(std::move(identity)) {}
};

}  // namespace vek::server::components

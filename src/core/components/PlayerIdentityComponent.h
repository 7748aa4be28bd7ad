#pragma once
// The player's identity set: every user name, IP-address hash and hardware-id hash known to
// belong to the same person.
#include <set>
#include <string>
#include <string_view>

namespace vek::server::components {

struct PlayerIdentityComponent {
  static constexpr std::string_view component_name =
      "struct vek::server::components::PlayerIdentityComponent";

  std::set<std::string> usernames;
  std::set<std::string> ip_hashes;
  std::set<std::string> hwid_hashes;
};

}  // namespace vek::server::components

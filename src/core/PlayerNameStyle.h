#pragma once
// How clients draw a player's name, derived from the role kept on the connection: the handshake's
// answer, the join broadcast and the online-players report all show the same.
#include <vector>

#include "wire/Vec.h"
#include "wire/packets/roles.h"

namespace vek {
class Componentable;
}  // namespace vek

namespace vek::server {

// The role's colour, or white when the connection has no role.
lm::Vec4 NameColor(const Componentable& connection);
// The role's front-end name in its colour when the role shows it; nothing otherwise.
std::vector<packets::roles::NicknamePrefix> NamePrefixes(const Componentable& connection);
// The handshake's own answer adds this after the role's prefix for a player with RCON rights.
packets::roles::NicknamePrefix ServerAdminPrefix();

}  // namespace vek::server

/*
 * Reads the connection's RoleInfoComponent, when it has one, for the name's colour and prefix.
 */
#include "core/PlayerNameStyle.h"

#include "core/components/RoleInfoComponent.h"
#include "wire/Componentable.h"

namespace vek::server {

lm::Vec4 NameColor(const Componentable& connection) {
  const auto role = connection.FindComponent<components::RoleInfoComponent>();
  // With no role, white at full opacity.
  return role ? role->role.color : lm::Vec4{1, 1, 1, 1};
}

std::vector<packets::roles::NicknamePrefix> NamePrefixes(const Componentable& connection) {
  const auto role = connection.FindComponent<components::RoleInfoComponent>();
  // No role, or a role whose front-end name is hidden, gives no prefix.
  if (!role || !role->role.show_fe_name) return {};
  return {packets::roles::NicknamePrefix{role->role.color, role->role.fe_name}};
}

packets::roles::NicknamePrefix ServerAdminPrefix() {
  // A fixed colour and text, the same for every admin.
  return {lm::Vec4{0.5F, 0, 0, 1}, "Server Admin"};
}

}  // namespace vek::server

#pragma once
// Which stock vehicles a player is offered, by the player's role.
#include <string>
#include <string_view>
#include <vector>

namespace vek::server {

class RoleService;

// "default", plus "premium" for a donator, plus "premium", "special" and "unusable" for a team
// member or developer. Asks the roles service: blocking.
std::vector<std::string> GetStockCategoriesForPlayer(const RoleService& roles, std::string_view username);

}  // namespace vek::server

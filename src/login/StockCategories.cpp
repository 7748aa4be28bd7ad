/*
 * Builds a player's stock vehicle categories from the role name the roles service returns.
 */
#include "login/StockCategories.h"

#include "login/RoleService.h"

namespace vek::server {

std::vector<std::string> GetStockCategoriesForPlayer(const RoleService& roles, std::string_view username) {
  std::vector<std::string> categories{"default"};
  const std::string role = roles.GetRoleName(username);
  // Names match exactly; a failed lookup gives "Invalid", which, like any other role, leaves only
  // "default".
  if (role == "Donator") {
    categories.emplace_back("premium");
  } else if (role == "TeamMember" || role == "Developer") {
    categories.insert(categories.end(), {"premium", "special", "unusable"});
  }
  return categories;
}

}  // namespace vek::server

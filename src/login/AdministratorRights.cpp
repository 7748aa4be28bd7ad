#include "login/AdministratorRights.h"

#include <utility>

#include "core/AsciiCase.h"
#include "login/AdminsFile.h"
#include "login/gpauth/IAuthService.h"

namespace vek::server {

bool HoldsAdministratorRights(bool listed_in_admins_file, std::optional<gpauth::AuthAccessLevelType> level) {
  return listed_in_admins_file ||
         (level && static_cast<int>(*level) >= static_cast<int>(gpauth::AuthAccessLevelType::Administrator));
}

AdministratorRights::AdministratorRights(std::shared_ptr<gpauth::IAuthService> auth, std::string admins_file)
    : auth_(std::move(auth)), admins_file_(std::move(admins_file)) {}

std::set<std::string> AdministratorRights::HoldersAmong(const std::vector<std::string>& names) const {
  std::set<std::string> holders;
  if (!auth_) return holders;
  // Read once for the whole list, as the sign-in reads it: anew, so an edit counts at once.
  const std::set<std::string> listed = AdminsFileNames(admins_file_);
  for (const std::string& name : names) {
    if (HoldsAdministratorRights(listed.contains(AsciiLower(name)), auth_->AccessLevelOf(name))) {
      holders.insert(name);
    }
  }
  return holders;
}

}  // namespace vek::server

#include "login/AdministratorRights.h"

#include <optional>
#include <utility>

#include "core/AsciiCase.h"
#include "login/AdminsFile.h"
#include "login/gpauth/IAuthService.h"

namespace vek::server {

AdministratorRights::AdministratorRights(std::shared_ptr<gpauth::IAuthService> auth, std::string admins_file)
    : auth_(std::move(auth)), admins_file_(std::move(admins_file)) {}

std::set<std::string> AdministratorRights::HoldersAmong(const std::vector<std::string>& names) const {
  return RightsAmong(names).holders;
}

AdministratorRights::Among AdministratorRights::RightsAmong(const std::vector<std::string>& names) const {
  Among among;
  if (!auth_) return among;
  // Read once for the whole list, as the sign-in reads it: anew, so an edit counts at once.
  const std::set<std::string> listed = AdminsFileNames(admins_file_);
  for (const std::string& name : names) {
    if (listed.contains(AsciiLower(name))) {
      among.holders.insert(name);
      continue;
    }
    const std::optional<bool> holds = auth_->IsAdministrator(name);
    if (!holds) {
      among.unknown.insert(name);
    } else if (*holds) {
      among.holders.insert(name);
    }
  }
  return among;
}

}  // namespace vek::server

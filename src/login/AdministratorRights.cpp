/*
 * Applies the administrator rule to a list of names: the file is read once, and the backend is
 * asked only about names the file does not list.
 */
#include "login/AdministratorRights.h"

#include <optional>
#include <utility>

#include "core/AsciiCase.h"
#include "login/AdminsFile.h"
#include "login/gpauth/IAuthService.h"

namespace vek::server {

bool HoldsAdministratorRights(bool listed_in_admins_file, std::optional<gpauth::AuthAccessLevelType> level) {
  // Compared as int, so any level numbered at or above Administrator counts.
  return listed_in_admins_file ||
         (level && static_cast<int>(*level) >= static_cast<int>(gpauth::AuthAccessLevelType::Administrator));
}

AdministratorRights::AdministratorRights(std::shared_ptr<gpauth::IAuthService> auth, std::string admins_file)
    : auth_(std::move(auth)), admins_file_(std::move(admins_file)) {}

AdministratorRights::Among AdministratorRights::RightsAmong(const std::vector<std::string>& names) const {
  Among among;
  // With no backend, both sets come back empty.
  if (!auth_) return among;
  // Read once for the whole list, as the sign-in reads it: anew, so an edit counts at once.
  const std::set<std::string> listed = AdminsFileNames(admins_file_);
  for (const std::string& name : names) {
    // The file's names are lower-cased, so the name is lowered before the lookup.
    const bool listed_here = listed.contains(AsciiLower(name));
    const std::optional<gpauth::AuthAccessLevelType> level =
        listed_here ? std::nullopt : auth_->AccessLevelOf(name);
    if (HoldsAdministratorRights(listed_here, level)) {
      among.holders.insert(name);
    } else if (!level) {
      among.unknown.insert(name);
    }
  }
  return among;
}

}  // namespace vek::server

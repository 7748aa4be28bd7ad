#pragma once
// Who holds administrator rights without being signed in, as a sign-in would grant them: an
// account of level Administrator or God, or a name of the administrators file, which counts only
// while the authentication backend verifies names. Safe for several threads.
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

class AdministratorRights {
 public:
  // auth: the authentication backend; none while authentication is off, when no name is verified
  // and so none holds the rights. admins_file: the administrators file's path.
  AdministratorRights(std::shared_ptr<gpauth::IAuthService> auth, std::string admins_file);

  // The names of the list known to hold the rights. A name whose account the backend cannot read
  // without its password (a remote service) and that the file does not list is not among them.
  // Throws when the accounts cannot be read, so that nothing is decided on a guess.
  std::set<std::string> HoldersAmong(const std::vector<std::string>& names) const;

  struct Among {
    std::set<std::string> holders;
    // The names the file does not list and whose accounts the backend cannot tell about.
    std::set<std::string> unknown;
  };
  // HoldersAmong, and the names of the list whose rights cannot be checked without their sign-in.
  Among RightsAmong(const std::vector<std::string>& names) const;

 private:
  std::shared_ptr<gpauth::IAuthService> auth_;
  std::string admins_file_;
};

}  // namespace vek::server

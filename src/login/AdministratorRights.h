#pragma once
// Who holds administrator rights: the one rule by which a sign-in grants them and by which the
// moderation commands ask it of names that are not signed in.
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "login/gpauth/AuthTypes.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

// Whether a name the authentication backend verifies holds administrator rights: the
// administrators file lists it, or its account is of level Administrator or God (Regular and
// Moderator grant nothing). level: nothing while the backend cannot tell it. Asked only of verified
// names: with authentication off nobody holds the rights, whatever the file lists.
bool HoldsAdministratorRights(bool listed_in_admins_file, std::optional<gpauth::AuthAccessLevelType> level);

// The rule asked of names not signed in, with the accounts of the authentication backend and the
// administrators file as they are now. Safe for several threads.
class AdministratorRights {
 public:
  // auth: the authentication backend; none while authentication is off, when no name is verified
  // and so none holds the rights. admins_file: the administrators file's path.
  AdministratorRights(std::shared_ptr<gpauth::IAuthService> auth, std::string admins_file);

  struct Among {
    // The names of the list known to hold the rights.
    std::set<std::string> holders;
    // The names the file does not list and whose accounts the backend cannot read without their
    // password (a remote service): their rights cannot be checked without their sign-in.
    std::set<std::string> unknown;
  };
  // What the rule says of each name of the list. Throws when the accounts cannot be read, so that
  // nothing is decided on a guess.
  Among RightsAmong(const std::vector<std::string>& names) const;

 private:
  std::shared_ptr<gpauth::IAuthService> auth_;
  std::string admins_file_;
};

}  // namespace vek::server

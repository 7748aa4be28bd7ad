#pragma once
// Whom a lift of bans lets back in: the rule by which /unban tells the names that may sign in again
// from those a lifted ban refused that other bans still refuse (a griefer's school, or his machine
// there, which a household member's identity does not reach).
#include <set>
#include <string>
#include <vector>

#include "core/IdentitySet.h"
#include "login/BanReach.h"

namespace vek::server {

class AdministratorRights;
class IModerationBanStore;
class IdentityService;
class PlayerService;

// What the ban check of a sign-in of each name reaches, from the addresses and machines its rows
// hold: one form of each name, and of an administrator her name alone. Throws when the accounts
// cannot be read, so that nothing is told on a guess.
std::vector<BanReach> SignInReaches(const std::set<std::string>& names, IdentityService& identities,
                                    PlayerService& players, const AdministratorRights& rights);

struct LetBackIn {
  // The names a lifted ban refused that no ban refuses now.
  std::set<std::string> names;
  // The names a lifted ban refused that another ban still refuses.
  std::set<std::string> still_refused;
};

// Of the reaches, those that hold an element of lifted, checked again now.
LetBackIn WhomTheLiftLetsIn(const std::vector<BanReach>& reaches, const IdentitySet& lifted,
                            IModerationBanStore& bans);

}  // namespace vek::server

/*
 * Works out, for /unban, which names a lifted ban let back in. SignInReaches reduces the names to
 * one form each, treats a name as an administrator's when stored rights list it or when the player
 * online under it holds the RCON component, and asks the identity service what a sign-in of each
 * would reach. WhomTheLiftLetsIn keeps the reaches that share a name, address hash or machine hash
 * with the lifted identities. It then asks the ban store again whether each is still refused.
 */
#include "admincmd/LetBackIn.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_set>

#include "admincmd/ReplyNames.h"
#include "core/AsciiCase.h"
#include "core/PlayerService.h"
#include "core/components/RCONComponent.h"
#include "login/AdministratorRights.h"
#include "login/IModerationBanStore.h"
#include "login/IdentityService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

bool HoldsAny(const std::set<std::string>& some, const std::set<std::string>& of) {
  return std::any_of(some.begin(), some.end(),
                     [&](const std::string& element) { return of.contains(element); });
}

}  // namespace

std::vector<BanReach> SignInReaches(const std::set<std::string>& names, IdentityService& identities,
                                    PlayerService& players, const AdministratorRights& rights) {
  // Case variants collapse to the first in byte order: {"Ann", "ann"} gives the single form "Ann".
  const std::vector<std::string> forms = OneFormEach(names);
  // The rights are looked up once for all the forms rather than name by name.
  const std::set<std::string> holders = rights.RightsAmong(forms).holders;
  std::vector<BanReach> reaches;
  reaches.reserve(forms.size());
  for (const std::string& name : forms) {
    // Online, her rights are those her sign-in was given.
    const auto online = players.FindPlayerByName(name);
    const bool administrator =
        holders.contains(name) || (online && online->HasComponent<components::RCONComponent>());
    reaches.push_back(SignInReach(identities, name, std::nullopt,
                                  administrator ? SignInRights::Administrator : SignInRights::Player));
  }
  return reaches;
}

LetBackIn WhomTheLiftLetsIn(const std::vector<BanReach>& reaches, const IdentitySet& lifted,
                            IModerationBanStore& bans) {
  // Names are matched in any letter case, as the sign-in matches them.
  std::unordered_set<std::string> lifted_names;
  for (const std::string& name : lifted.usernames) lifted_names.insert(AsciiLower(name));
  LetBackIn outcome;
  for (const BanReach& reach : reaches) {
    const bool touched = lifted_names.contains(AsciiLower(reach.name)) ||
                         HoldsAny(reach.ip_hashes, lifted.ip_hashes) ||
                         HoldsAny(reach.hwid_hashes, lifted.hwid_hashes);
    // A reach that shares nothing with the lift was never refused by it, so it goes into neither
    // set.
    if (!touched) continue;
    (bans.GetActiveBansForSignIn(reach).empty() ? outcome.names : outcome.still_refused).insert(reach.name);
  }
  return outcome;
}

}  // namespace vek::server

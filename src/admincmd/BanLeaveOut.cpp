#include "admincmd/BanLeaveOut.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "admincmd/ReplyNames.h"
#include "core/AsciiCase.h"
#include "core/PlayerService.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedName.h"
#include "login/AdministratorRights.h"
#include "login/IdentityService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

struct Reason {
  BanLeaveOutReason reason;
  // The whole line of each telling, so that a line an owner reads is found by grepping the source;
  // "{}" stands for what the part holds.
  const char* done;
  const char* foreseen;
  // Whether the line counts the addresses and machines taken out with the names.
  bool counts_places;
};

// Every reason, in the order the rules apply and the lines come. A new reason is a row here, a
// value of BanLeaveOutReason, and the rule in BanLeaveOut::Apply that fills its part.
// clang-format off
constexpr std::array<Reason, 3> kReasons{{
    {BanLeaveOutReason::TypistsOwn,
     "Left out as your own (a ban never reaches the administrator who types it): {}",
     "Left out of a /ban of this identity as your own (a ban never reaches the administrator who types it): {}",
     true},
    {BanLeaveOutReason::Administrator,
     "Left out as administrators: [{}]",
     "Left out of a /ban of this identity as administrators: [{}]",
     false},
    // A remote account service answers only a sign-in with its password: banned all the same.
    {BanLeaveOutReason::RightsUnknown,
     "Banned without a check of their rights (offline, and the account service tells them only at a sign-in; list every administrator in admins.txt to spare them): [{}]",
     "Banned by a /ban of this identity without a check of their rights (offline, and the account service tells them only at a sign-in; list every administrator in admins.txt to spare them): [{}]",
     false},
}};
// clang-format on

const Reason& RowOf(BanLeaveOutReason reason) {
  return *std::find_if(kReasons.begin(), kReasons.end(),
                       [&](const Reason& row) { return row.reason == reason; });
}

// Takes what a ban reaches of one name out of the identity, adding what was taken to the part.
void LeaveOut(IdentitySet& identity, const BanReach& reach, BanLeaveOutPart& part) {
  std::erase_if(identity.usernames, [&](const std::string& name) {
    if (!SameIgnoringAsciiCase(name, reach.name)) return false;
    part.names.insert(name);
    return true;
  });
  part.addresses += std::erase_if(identity.ip_hashes,
                                  [&](const std::string& hash) { return reach.ip_hashes.contains(hash); });
  part.machines += std::erase_if(identity.hwid_hashes,
                                 [&](const std::string& hash) { return reach.hwid_hashes.contains(hash); });
}

BanLeaveOutPart PartFor(BanLeaveOutReason reason) {
  BanLeaveOutPart part;
  part.reason = reason;
  return part;
}

bool Holds(const BanLeaveOutPart& part) {
  return !part.names.empty() || part.addresses > 0 || part.machines > 0;
}

// "names [ada], 3 address(es), 2 machine(s)", leaving out a kind of which nothing was taken; or
// "ada, bob" for a line of names alone.
std::string Described(const BanLeaveOutPart& part, bool counts_places) {
  if (!counts_places) return NameList(part.names);
  std::vector<std::string> kinds;
  if (!part.names.empty()) kinds.push_back(fmt::format("names [{}]", NameList(part.names)));
  if (part.addresses > 0) kinds.push_back(fmt::format("{} address(es)", part.addresses));
  if (part.machines > 0) kinds.push_back(fmt::format("{} machine(s)", part.machines));
  return fmt::format("{}", fmt::join(kinds, ", "));
}

}  // namespace

BanReach ReachOfName(IdentityService& identities, const std::string& name,
                     const rivo::DualConnection* online) {
  std::optional<SignInPlace> place;
  if (online != nullptr) {
    if (const auto signed_in = online->FindComponent<components::PlayerIdentityComponent>()) {
      place = SignInPlace{signed_in->ip_hash, signed_in->hwid_hash};
    }
  }
  return SignInReach(identities, name, place, SignInRights::Player);
}

BanLeaveOut::BanLeaveOut(PlayerService& players, IdentityService& identities,
                         const AdministratorRights& rights)
    : players_(players), identities_(identities), rights_(rights) {}

std::vector<BanLeaveOutPart> BanLeaveOut::Apply(IdentitySet& identity, const std::set<std::string>& named,
                                                const rivo::DualConnection& typist) const {
  BanLeaveOutPart own = PartFor(BanLeaveOutReason::TypistsOwn);
  LeaveOut(identity, ReachOfName(identities_, SignedName(typist), &typist), own);

  // An administrator the ban names is banned as anyone is.
  std::vector<std::string> others;
  for (const std::string& name : identity.usernames) {
    if (std::none_of(named.begin(), named.end(),
                     [&](const std::string& typed) { return SameIgnoringAsciiCase(typed, name); })) {
      others.push_back(name);
    }
  }
  AdministratorRights::Among rights = rights_.RightsAmong(others);
  BanLeaveOutPart administrators = PartFor(BanLeaveOutReason::Administrator);
  BanLeaveOutPart unknown = PartFor(BanLeaveOutReason::RightsUnknown);
  for (const std::string& name : others) {
    const auto online = players_.FindPlayerByName(name);
    // Online, her rights are those her sign-in was given.
    const bool holder =
        rights.holders.contains(name) || (online && online->HasComponent<components::RCONComponent>());
    if (holder) {
      // Already taken out with another form of her name when no longer there.
      if (identity.usernames.contains(name))
        LeaveOut(identity, ReachOfName(identities_, name, online.get()), administrators);
    } else if (!online && rights.unknown.contains(name)) {
      unknown.names.insert(name);
    }
  }

  std::vector<BanLeaveOutPart> parts;
  for (BanLeaveOutPart* part : {&own, &administrators, &unknown}) {
    if (Holds(*part)) parts.push_back(std::move(*part));
  }
  return parts;
}

std::vector<std::string> BanLeaveOut::Lines(const std::vector<BanLeaveOutPart>& parts, Telling telling) {
  std::vector<std::string> lines;
  for (const BanLeaveOutPart& part : parts) {
    const Reason& row = RowOf(part.reason);
    lines.push_back(fmt::format(fmt::runtime(telling == Telling::Done ? row.done : row.foreseen),
                                Described(part, row.counts_places)));
  }
  return lines;
}

}  // namespace vek::server

// The moderation handlers of AdminCommandModule: kick, ban, unban, alts, mute, unmute.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "admincmd/AdminCommandModule.h"
#include "admincmd/AdminLimits.h"
#include "chat/ChatService.h"
#include "core/AsciiCase.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/IdentitySet.h"
#include "core/PlayerService.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "login/AdministratorRights.h"
#include "login/BanReach.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "login/LoginLimits.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

std::string AdminName(const rivo::DualConnection& from) {
  return from.GetComponent<components::SignedPlayer>()->Name();
}

void Reply(rivo::DualConnection& to, std::string_view text) {
  ChatService::SendChatMessage(to, 0, text);
}

// What a ban leaves out of one name: what the ban check of a player of that name reaches (her name,
// the address and machine she is signed in with, every address and machine her name has signed in
// with), so that the ban would not refuse her even as a player. Names merely seen with her (a
// household, a LAN) are not hers.
BanReach LeftOutOf(const std::string& name, const rivo::DualConnection* online, IdentityService& identities) {
  std::optional<SignInPlace> place;
  if (online != nullptr) {
    if (const auto signed_in = online->FindComponent<components::PlayerIdentityComponent>()) {
      place = SignInPlace{signed_in->ip_hash, signed_in->hwid_hash};
    }
  }
  return SignInReach(identities, name, place, SignInRights::Player);
}

// The typist's own: a ban never reaches the administrator who types it.
BanReach AdministratorsOwn(const rivo::DualConnection& from, IdentityService& identities) {
  return LeftOutOf(AdminName(from), &from, identities);
}

struct LeftOut {
  std::set<std::string> names;
  std::size_t addresses = 0;
  std::size_t machines = 0;
  bool Any() const { return !names.empty() || addresses > 0 || machines > 0; }
};

// "names [ada], 3 address(es), 2 machine(s)", leaving out a kind of which nothing was left out.
std::string Described(const LeftOut& left) {
  std::vector<std::string> parts;
  if (!left.names.empty()) parts.push_back(fmt::format("names [{}]", fmt::join(left.names, ", ")));
  if (left.addresses > 0) parts.push_back(fmt::format("{} address(es)", left.addresses));
  if (left.machines > 0) parts.push_back(fmt::format("{} machine(s)", left.machines));
  return fmt::format("{}", fmt::join(parts, ", "));
}

// Takes what a ban reaches of one name out of the identity; what was taken, for the typist to see.
LeftOut LeaveOut(IdentitySet& identity, const BanReach& own) {
  LeftOut left;
  std::erase_if(identity.usernames, [&](const std::string& name) {
    if (!SameIgnoringAsciiCase(name, own.name)) return false;
    left.names.insert(name);
    return true;
  });
  left.addresses = std::erase_if(identity.ip_hashes,
                                 [&](const std::string& hash) { return own.ip_hashes.contains(hash); });
  left.machines = std::erase_if(identity.hwid_hashes,
                                [&](const std::string& hash) { return own.hwid_hashes.contains(hash); });
  return left;
}

// The number with its thousands set apart by commas, "32,700".
std::string Grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// One form of each name, as accounts match names in any letter case: the first in byte order.
std::vector<std::string> OneFormEach(const std::set<std::string>& names) {
  std::vector<std::string> forms;
  std::unordered_set<std::string> folded;
  for (const std::string& name : names) {
    if (folded.insert(AsciiLower(name)).second) forms.push_back(name);
  }
  return forms;
}

// "a, b, c": the first kMaxRepliedNames forms, then "... and 1,234 more" when there are more.
std::string Listed(const std::vector<std::string>& forms) {
  const std::size_t listed = std::min(forms.size(), kMaxRepliedNames);
  std::string list =
      fmt::format("{}", fmt::join(forms.begin(), forms.begin() + static_cast<std::ptrdiff_t>(listed), ", "));
  if (listed < forms.size()) list += fmt::format(", ... and {} more", Grouped(forms.size() - listed));
  return list;
}

std::string NameList(const std::set<std::string>& names) {
  return Listed(OneFormEach(names));
}

void Merge(IdentitySet& into, IdentitySet from) {
  into.usernames.merge(from.usernames);
  into.ip_hashes.merge(from.ip_hashes);
  into.hwid_hashes.merge(from.hwid_hashes);
}

// The names a /ban or /unban of the typed name finds, as sign-in and /kick find players: the online
// player's sign-in name, else every stored name equal to it in any letter case.
std::set<std::string> TargetNames(const std::shared_ptr<rivo::DualConnection>& online, std::string_view typed,
                                  IdentityService& identities) {
  if (online) {
    if (const auto player = online->FindComponent<components::SignedPlayer>()) return {player->Name()};
  }
  return identities.NameRowsIgnoringCase(typed).usernames;
}

// The identity a /ban walks: from each name found, and the online player's own address and machine.
IdentitySet TargetIdentity(const std::shared_ptr<rivo::DualConnection>& online,
                           const std::set<std::string>& names, IdentityService& identities) {
  IdentitySet identity;
  for (const std::string& name : names) Merge(identity, identities.FindAltsByName(name));
  if (online) {
    identity.usernames.insert(names.begin(), names.end());
    if (const auto signed_in = online->FindComponent<components::PlayerIdentityComponent>()) {
      identity.ip_hashes.insert(signed_in->ip_hash);
      identity.hwid_hashes.insert(signed_in->hwid_hash);
    }
  }
  return identity;
}

}  // namespace

void AdminCommandModule::HandleKick(rivo::DualConnection& from, const Text& username, const Text& reason) {
  const auto target = players_->FindPlayerByName(username);
  if (!target) return Reply(from, fmt::format("Player '{}' not found", username));
  const std::string address = target->PeerAddress().to_string();
  players_->DisconnectPlayer(*target, reason, "");
  Reply(from, fmt::format("Succesfully kicked player '{}' (ip={})", username, address));
  logger_->info("Administrator '{}' kicked player '{}':{}", AdminName(from), username, address);
}

void AdminCommandModule::HandleBan(rivo::DualConnection& from, const Text& target, const Text& reason) {
  // The name finds the player as /kick finds one, in any letter case; the identity is then that of
  // the name the player signed in with.
  const auto online = players_->FindPlayerByName(target);
  const std::set<std::string> names = TargetNames(online, target, *identities_);
  if (names.empty()) {
    return Reply(
        from,
        fmt::format("Player '{}' is neither online nor known from a sign-in; nobody was banned", target));
  }
  IdentitySet identity = TargetIdentity(online, names, *identities_);
  const LeftOut left = LeaveOut(identity, AdministratorsOwn(from, *identities_));
  const std::set<std::string> administrators = LeaveOutAdministrators(identity, names);
  if (identity.usernames.empty() && identity.ip_hashes.empty() && identity.hwid_hashes.empty()) {
    return Reply(
        from,
        fmt::format(
            "Nothing was banned: every name, address and machine that '{}' reaches is your own, and a ban never reaches the administrator who types it",
            target));
  }
  const std::size_t records =
      identity.usernames.size() + identity.ip_hashes.size() + identity.hwid_hashes.size();
  if (records > kBanRecordsPerTransaction) {
    logger_->info("Administrator '{}' is banning identity '{}': {} ban records to write", AdminName(from),
                  target, records);
  }
  const std::int32_t added = bans_->BanIdentity(identity, reason, true, 0, 0);
  // Fewer only when the server stops: what is left is named, so that the ban can be typed again.
  const std::size_t unwritten = records - static_cast<std::size_t>(added);
  if (unwritten > 0) {
    logger_->warn(
        "The stop cut the ban of identity '{}' typed by administrator '{}': {} of its {} ban records were not written; type the /ban again after the restart",
        target, AdminName(from), unwritten, records);
  }
  Reply(from, fmt::format("Succesfully performed IS/Dravlok on identity '{}' - {} ban records added", target,
                          added));
  if (unwritten > 0) {
    Reply(from, fmt::format("The server is stopping: {} of the {} ban records were not written", unwritten,
                            records));
  }
  Reply(from, fmt::format("Names banned: [{}]", NameList(identity.usernames)));
  if (left.Any()) {
    Reply(from, fmt::format("Left out as your own (a ban never reaches the administrator who types it): {}",
                            Described(left)));
  }
  if (!administrators.empty()) {
    Reply(from, fmt::format("Left out as administrators: [{}]", NameList(administrators)));
  }
  logger_->info("Administrator '{}' performed IS/Dravlok on identity '{}': {} ({} ban records added)",
                AdminName(from), target, reason, added);
  if (online && online.get() != &from) players_->DisconnectPlayer(*online, "IS/Dravlok invoked", "");
}

void AdminCommandModule::HandleUnban(rivo::DualConnection& from, const Text& target) {
  // Found as /ban finds it, and every stored form of the name lifted with it.
  const auto online = players_->FindPlayerByName(target);
  std::set<std::string> names = TargetNames(online, target, *identities_);
  for (const std::string& name : std::set<std::string>(names)) {
    names.merge(identities_->NameRowsIgnoringCase(name).usernames);
  }
  names.insert(target);
  IdentitySet identity = TargetIdentity(nullptr, names, *identities_);
  identity.usernames.insert(names.begin(), names.end());
  const std::int32_t removed = bans_->UnbanIdentity(identity, BanRemovalMode::Expire, 0, 0);
  if (removed == 0) return Reply(from, "The identity specified has no ban entries");
  Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  logger_->info("Administrator '{}' performed IS/Resurrect on identity '{}' (removed {} records)",
                AdminName(from), target, removed);
}

void AdminCommandModule::HandleAlts(rivo::DualConnection& from, const Text& target) {
  // Found as /ban finds it, so that the list is what a /ban would reach; the name's own forms in
  // any letter case are the player itself, not alts.
  const auto online = players_->FindPlayerByName(target);
  IdentitySet identity = TargetIdentity(online, TargetNames(online, target, *identities_), *identities_);
  std::set<std::string> others = identity.usernames;
  std::erase_if(others, [&](const std::string& name) { return SameIgnoringAsciiCase(name, target); });
  const std::vector<std::string> alts = OneFormEach(others);
  if (alts.empty()) return Reply(from, fmt::format("Player '{}' has no known alts", target));
  Reply(from, fmt::format("Player '{}' has {} alts: [{}]", target, alts.size(), Listed(alts)));
  if (const LeftOut left = LeaveOut(identity, AdministratorsOwn(from, *identities_)); left.Any()) {
    Reply(
        from,
        fmt::format(
            "Left out of a /ban of this identity as your own (a ban never reaches the administrator who types it): {}",
            Described(left)));
  }
  if (const std::set<std::string> administrators = LeaveOutAdministrators(identity, {target});
      !administrators.empty()) {
    Reply(from, fmt::format("Left out of a /ban of this identity as administrators: [{}]",
                            NameList(administrators)));
  }
}

std::set<std::string> AdminCommandModule::LeaveOutAdministrators(IdentitySet& identity,
                                                                 const std::set<std::string>& named) {
  // An administrator the ban names is banned as anyone is.
  std::vector<std::string> others;
  for (const std::string& name : identity.usernames) {
    if (std::none_of(named.begin(), named.end(),
                     [&](const std::string& typed) { return SameIgnoringAsciiCase(typed, name); })) {
      others.push_back(name);
    }
  }
  std::set<std::string> holders = rights_->HoldersAmong(others);
  for (const std::string& name : others) {
    const auto online = players_->FindPlayerByName(name);
    if (online && online->HasComponent<components::RCONComponent>()) holders.insert(name);
  }
  std::set<std::string> left_out;
  for (const std::string& name : holders) {
    // Already taken out with another form of her name.
    if (!identity.usernames.contains(name)) continue;
    const auto online = players_->FindPlayerByName(name);
    left_out.merge(LeaveOut(identity, LeftOutOf(name, online.get(), *identities_)).names);
  }
  return left_out;
}

void AdminCommandModule::HandleMute(rivo::DualConnection& from, const Text& target, const Text& reason) {
  const std::int32_t id = bans_->AddBan(BanType::ChatMute, target, reason, true, 0, 0);
  Reply(from, fmt::format("Succesfully muted player '{}' - BAN#{}", target, id));
  logger_->info("Administrator '{}' muted player '{}': {} (BAN#{})", AdminName(from), target, reason, id);
  RefreshMutes(target);
}

void AdminCommandModule::HandleUnmute(rivo::DualConnection& from, const Text& target) {
  const std::int32_t removed = bans_->RemoveBans(BanType::ChatMute, target, BanRemovalMode::Expire, 0, 0);
  if (removed == 0) return Reply(from, "The target specified is not muted");
  Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  logger_->info("Administrator '{}' unmuted username '{}' (removed {} records)", AdminName(from), target,
                removed);
  RefreshMutes(target);
}

void AdminCommandModule::RefreshMutes(const Text& target) {
  const auto online = players_->FindPlayerByName(target);
  if (!online) return;
  bans_->ApplyChatMutes(*online, target);
}

}  // namespace vek::server

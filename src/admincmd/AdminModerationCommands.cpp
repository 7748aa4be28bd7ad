// The moderation handlers of AdminCommandModule: kick, ban, unban, alts, mute, unmute.
#include <cstdint>
#include <limits>
#include <set>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "admincmd/AdminCommandModule.h"
#include "chat/ChatService.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/IdentityKey.h"
#include "core/IdentitySet.h"
#include "core/PlayerService.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/SignedPlayer.h"
#include "login/BanService.h"
#include "login/IdentityService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

std::string AdminName(const rivo::DualConnection& from) {
  return from.GetComponent<components::SignedPlayer>()->Name();
}

void Reply(rivo::DualConnection& to, std::string_view text) {
  ChatService::SendChatMessage(to, 0, text);
}

// Everything the administrator's next sign-in, from where she is now, is checked against: her
// name, and every name, address and hardware id seen with her name, her address or her machine.
IdentitySet OwnIdentity(const rivo::DualConnection& from, IdentityService& identities) {
  IdentitySet own;
  if (const auto signed_in = from.FindComponent<components::PlayerIdentityComponent>()) {
    IdentityKey next_sign_in = *signed_in;
    next_sign_in.last_row = std::numeric_limits<std::int64_t>::max();
    own = identities.ListIdentity(next_sign_in);
  }
  own.usernames.insert(AdminName(from));
  return own;
}

// The target's identity without the administrator's own: banning any of those would refuse her
// next sign-in, and with her perhaps the last one left to lift the ban.
void LeaveOut(IdentitySet& identity, const IdentitySet& own) {
  const auto drop = [](std::set<std::string>& from, const std::set<std::string>& kept) {
    for (const std::string& element : kept) from.erase(element);
  };
  drop(identity.usernames, own.usernames);
  drop(identity.ip_hashes, own.ip_hashes);
  drop(identity.hwid_hashes, own.hwid_hashes);
}

std::string NameList(const std::set<std::string>& names) {
  return fmt::format("{}", fmt::join(names, ", "));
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
  const auto online_player = online ? online->FindComponent<components::SignedPlayer>() : nullptr;
  IdentitySet identity = identities_->FindAltsByName(online_player ? online_player->Name() : target);
  if (!online && identity.usernames.empty()) {
    return Reply(
        from,
        fmt::format("Player '{}' is neither online nor known from a sign-in; nobody was banned", target));
  }
  LeaveOut(identity, OwnIdentity(from, *identities_));
  const std::int32_t added = bans_->BanIdentity(identity, reason, true, 0, 0);
  Reply(from, fmt::format("Succesfully performed IS/Dravlok on identity '{}' - {} ban records added", target,
                          added));
  Reply(from, fmt::format("Names banned: [{}]", NameList(identity.usernames)));
  logger_->info("Administrator '{}' performed IS/Dravlok on identity '{}': {} ({} ban records added)",
                AdminName(from), target, reason, added);
  if (online && online.get() != &from) players_->DisconnectPlayer(*online, "IS/Dravlok invoked", "");
}

void AdminCommandModule::HandleUnban(rivo::DualConnection& from, const Text& target) {
  const IdentitySet identity = identities_->FindAltsByName(target);
  const std::int32_t removed = bans_->UnbanIdentity(identity, BanRemovalMode::Expire, 0, 0);
  if (removed == 0) return Reply(from, "The identity specified has no ban entries");
  Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  logger_->info("Administrator '{}' performed IS/Resurrect on identity '{}' (removed {} records)",
                AdminName(from), target, removed);
}

void AdminCommandModule::HandleAlts(rivo::DualConnection& from, const Text& target) {
  const IdentitySet identity = identities_->FindAltsByName(target);
  if (identity.usernames.size() < 2) return Reply(from, fmt::format("Player '{}' has no known alts", target));
  std::string list;
  for (const std::string& name : identity.usernames) {
    if (name != target) list += name + ", ";
  }
  list.resize(list.size() - 2);
  Reply(from, fmt::format("Player '{}' has {} alts: [{}]", target, identity.usernames.size() - 1, list));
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

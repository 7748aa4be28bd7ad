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
#include <spdlog/logger.h>
#include <boost/asio/ip/address.hpp>

#include "admincmd/AdminCommandModule.h"
#include "admincmd/BanLeaveOut.h"
#include "admincmd/LetBackIn.h"
#include "admincmd/ReplyNames.h"
#include "chat/ChatService.h"
#include "core/AsciiCase.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/IdentitySet.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedName.h"
#include "core/components/SignedPlayer.h"
#include "login/AdministratorRights.h"
#include "login/BanReach.h"
#include "login/IModerationBanStore.h"
#include "login/IdentityService.h"
#include "login/LoginLimits.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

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

// What the ban reaches of the named player himself, written before the rest: his name's forms,
// the address and machine he is online with, those his name signed in with.
IdentitySet NamedPlayersOwn(const std::shared_ptr<rivo::DualConnection>& online,
                            const std::set<std::string>& names, IdentityService& identities) {
  IdentitySet own;
  for (const std::string& name : names) {
    BanReach reach = ReachOfName(identities, name, online.get());
    own.usernames.insert(name);
    own.ip_hashes.merge(reach.ip_hashes);
    own.hwid_hashes.merge(reach.hwid_hashes);
  }
  return own;
}

// The players online whose next sign-in the ban refuses, but the one it disconnects: by their name,
// or, without administrator rights, by the address or machine they play from. They play on until
// then.
std::set<std::string> StillOnline(const NetworkService& network, const IdentitySet& banned,
                                  const rivo::DualConnection* disconnected) {
  std::unordered_set<std::string> names;
  for (const std::string& name : banned.usernames) names.insert(AsciiLower(name));
  std::set<std::string> online;
  for (const auto& connection : network.Connections()) {
    if (connection.get() == disconnected) continue;
    const auto player = connection->FindComponent<components::SignedPlayer>();
    if (!player) continue;
    bool refused = names.contains(AsciiLower(player->Name()));
    const auto signed_in = connection->FindComponent<components::PlayerIdentityComponent>();
    if (!refused && signed_in && !connection->HasComponent<components::RCONComponent>()) {
      refused =
          banned.ip_hashes.contains(signed_in->ip_hash) || banned.hwid_hashes.contains(signed_in->hwid_hash);
    }
    if (refused) online.insert(player->Name());
  }
  return online;
}

}  // namespace

void AdminCommandModule::HandleKick(rivo::DualConnection& from, const Text& username, const Text& reason) {
  const auto target = players_->FindPlayerByName(username);
  if (!target) return ChatService::Reply(from, fmt::format("Player '{}' not found", username));
  const std::string address = target->PeerAddress().to_string();
  players_->DisconnectPlayer(*target, reason, "");
  ChatService::Reply(from, fmt::format("Succesfully kicked player '{}' (ip={})", username, address));
  logger_->info("Administrator '{}' kicked player '{}':{}", SignedName(from), username, address);
}

void AdminCommandModule::HandleBan(rivo::DualConnection& from, const Text& target, const Text& reason) {
  // Her household, on a typo of another name, would be banned without her.
  if (SameIgnoringAsciiCase(target, SignedName(from))) {
    return ChatService::Reply(
        from,
        fmt::format(
            "Nothing was banned: '{}' is your own name, and a ban never reaches the administrator who types it",
            target));
  }
  // The name finds the player as /kick finds one, in any letter case; the identity is then that of
  // the name the player signed in with.
  const auto online = players_->FindPlayerByName(target);
  const std::set<std::string> names = TargetNames(online, target, *identities_);
  if (names.empty()) {
    return ChatService::Reply(
        from,
        fmt::format("Player '{}' is neither online nor known from a sign-in; nobody was banned", target));
  }
  IdentitySet identity = TargetIdentity(online, names, *identities_);
  const std::vector<BanLeaveOutPart> left_out =
      BanLeaveOut(*players_, *identities_, *rights_).Apply(identity, names, from);
  const std::size_t records =
      identity.usernames.size() + identity.ip_hashes.size() + identity.hwid_hashes.size();
  if (records > kBanRecordsPerTransaction) {
    logger_->info("Administrator '{}' is banning identity '{}': {} ban records to write", SignedName(from),
                  target, records);
  }
  const std::int32_t added =
      bans_->BanIdentity(identity, NamedPlayersOwn(online, names, *identities_), reason, true, 0, 0);
  // Fewer only when the server stops: what is left is named, so that the ban can be typed again.
  const std::size_t unwritten = records - static_cast<std::size_t>(added);
  if (unwritten > 0) {
    logger_->warn(
        "The stop cut the ban of identity '{}' typed by administrator '{}': {} of its {} ban records were not written; type the /ban again after the restart",
        target, SignedName(from), unwritten, records);
  }
  ChatService::Reply(
      from,
      fmt::format("Succesfully performed IS/Dravlok on identity '{}' - {} ban records added", target, added));
  if (unwritten > 0) {
    ChatService::Reply(from, fmt::format("The server is stopping: {} of the {} ban records were not written",
                                         unwritten, records));
  }
  ChatService::Reply(from, fmt::format("Names banned: [{}]", NameList(identity.usernames)));
  for (const std::string& line : BanLeaveOut::Lines(left_out, BanLeaveOut::Telling::Done))
    ChatService::Reply(from, line);
  // Looked for again now that the records are written: a sign-in that checked its bans before them
  // and joined since is found here, and one that joins later checks again (the handshake).
  const auto named = players_->FindPlayerByName(target);
  if (const std::set<std::string> playing = StillOnline(*network_, identity, named.get()); !playing.empty()) {
    ChatService::Reply(from, fmt::format("Banned but still online (refused at their next sign-in): [{}]",
                                         NameList(playing)));
  }
  logger_->info("Administrator '{}' performed IS/Dravlok on identity '{}': {} ({} ban records added)",
                SignedName(from), target, reason, added);
  if (named) players_->DisconnectPlayer(*named, "IS/Dravlok invoked", "");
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
  // The names as their rows hold them, so that the answer names them as the ban did; the typed one
  // when no row holds it in any letter case.
  std::set<std::string> reached = identity.usernames;
  if (std::none_of(reached.begin(), reached.end(),
                   [&](const std::string& name) { return SameIgnoringAsciiCase(name, target); })) {
    reached.insert(target);
  }
  identity.usernames.insert(names.begin(), names.end());
  // Read before anything is lifted: accounts that cannot be read stop the command with nothing done.
  const std::vector<BanReach> reaches = SignInReaches(reached, *identities_, *players_, *rights_);
  IdentitySet lifted;
  const std::int32_t removed = bans_->UnbanIdentity(identity, BanRemovalMode::Expire, 0, 0, &lifted);
  if (removed == 0) return ChatService::Reply(from, "The identity specified has no ban entries");
  ChatService::Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  // Every ban of the identity is lifted, whichever /ban wrote it; a name it reached may still be
  // refused by bans of its own places beyond the identity (a griefer's school, when a household
  // member is lifted), and is named apart, with what lifts them.
  const LetBackIn let_in = WhomTheLiftLetsIn(reaches, lifted, *bans_);
  if (!let_in.names.empty())
    ChatService::Reply(from, fmt::format("Names let back in: [{}]", NameList(let_in.names)));
  if (!let_in.still_refused.empty()) {
    ChatService::Reply(
        from,
        fmt::format(
            "Still refused by bans this /unban did not reach (type /unban with each name to lift them): [{}]",
            NameList(let_in.still_refused)));
  }
  logger_->info("Administrator '{}' performed IS/Resurrect on identity '{}' (removed {} records)",
                SignedName(from), target, removed);
}

void AdminCommandModule::HandleAlts(rivo::DualConnection& from, const Text& target) {
  // Found as /ban finds it, so that the list is what a /ban would reach; the name's own forms in
  // any letter case are the player itself, not alts.
  const auto online = players_->FindPlayerByName(target);
  const std::set<std::string> names = TargetNames(online, target, *identities_);
  IdentitySet identity = TargetIdentity(online, names, *identities_);
  std::set<std::string> others = identity.usernames;
  std::erase_if(others, [&](const std::string& name) { return SameIgnoringAsciiCase(name, target); });
  const std::vector<std::string> alts = OneFormEach(others);
  if (alts.empty()) return ChatService::Reply(from, fmt::format("Player '{}' has no known alts", target));
  ChatService::Reply(from, fmt::format("Player '{}' has {} alts: [{}]", target, alts.size(), Listed(alts)));
  const std::vector<BanLeaveOutPart> left_out =
      BanLeaveOut(*players_, *identities_, *rights_).Apply(identity, names, from);
  for (const std::string& line : BanLeaveOut::Lines(left_out, BanLeaveOut::Telling::Foreseen)) {
    ChatService::Reply(from, line);
  }
}

void AdminCommandModule::HandleMute(rivo::DualConnection& from, const Text& target, const Text& reason) {
  const std::int32_t id = bans_->AddBan(BanType::ChatMute, target, reason, true, 0, 0);
  ChatService::Reply(from, fmt::format("Succesfully muted player '{}' - BAN#{}", target, id));
  logger_->info("Administrator '{}' muted player '{}': {} (BAN#{})", SignedName(from), target, reason, id);
  RefreshMutes(target);
}

void AdminCommandModule::HandleUnmute(rivo::DualConnection& from, const Text& target) {
  const std::int32_t removed = bans_->RemoveBans(BanType::ChatMute, target, BanRemovalMode::Expire, 0, 0);
  if (removed == 0) return ChatService::Reply(from, "The target specified is not muted");
  ChatService::Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  logger_->info("Administrator '{}' unmuted username '{}' (removed {} records)", SignedName(from), target,
                removed);
  RefreshMutes(target);
}

void AdminCommandModule::RefreshMutes(const Text& target) {
  const auto online = players_->FindPlayerByName(target);
  if (!online) return;
  bans_->ApplyChatMutes(*online, target);
}

}  // namespace vek::server

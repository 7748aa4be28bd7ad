// The moderation handlers of AdminCommandModule: kick, ban, unban, alts, mute, unmute.
#include <fmt/format.h>

#include "admincmd/AdminCommandModule.h"
#include "chat/ChatService.h"
#include "core/BanRemovalMode.h"
#include "core/BanType.h"
#include "core/PlayerService.h"
#include "core/components/ChatMuteStateComponent.h"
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
  const IdentitySet identity = identities_->FindAltsByName(target);
  const std::int32_t added = bans_->BanIdentity(identity, reason, true, 0, 0);
  Reply(from, fmt::format("Succesfully performed IS/Dravlok on identity '{}' - {} ban records added", target,
                          added));
  logger_->info("Administrator '{}' performed IS/Dravlok on identity '{}': {} ({} ban records added)",
                AdminName(from), target, reason, added);
  if (const auto online = players_->FindPlayerByName(target)) {
    players_->DisconnectPlayer(*online, "IS/Dravlok invoked", "");
  }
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
  logger_->info("Administrator '{}' muted player '{}': {} (BAN#{})", AdminName(from), target,
                reason, id);
  RefreshMutes(target);
}

void AdminCommandModule::HandleUnmute(rivo::DualConnection& from, const Text& target) {
  const std::int32_t removed = bans_->RemoveBans(BanType::ChatMute, target, BanRemovalMode::Expire, 0, 0);
  if (removed == 0) return Reply(from, "The target specified is not muted");
  Reply(from, fmt::format("Success: removed {} ban record(s)", removed));
  logger_->info("Administrator '{}' unmuted username '{}' (removed {} records)", AdminName(from),
                target, removed);
  RefreshMutes(target);
}

void AdminCommandModule::RefreshMutes(const Text& target) {
  const auto online = players_->FindPlayerByName(target);
  if (!online) return;
  bans_->ApplyChatMutes(*online, target);
}

}  // namespace vek::server

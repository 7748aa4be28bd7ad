#include "login/HandshakeRequestHandler.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "career/OnlineCareerService.h"
#include "chat/AnnouncementService.h"
#include "core/NetworkService.h"
#include "core/PlayerNameStyle.h"
#include "core/PlayerService.h"
#include "core/Sha256Hex.h"
#include "core/components/ChatMuteStateComponent.h"
#include "core/components/PlayerIdentityComponent.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "core/sqlite/BusyWaitBudget.h"
#include "core/sqlite/LockedDatabase.h"
#include "login/BanReach.h"
#include "login/BanService.h"
#include "login/HandshakeAuthentication.h"
#include "login/HardwareIdText.h"
#include "login/IdentityService.h"
#include "login/LoginLimits.h"
#include "login/RefuseHandshake.h"
#include "login/RoleService.h"
#include "login/SignInRegistry.h"
#include "login/TimeoutExemption.h"
#include "wire/packets/career.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/DualConnection.h"
#include "world/VerificationService.h"

namespace vek::server {

namespace {

using packets::login::HandshakeRequest;

// Told to a player whose sign-in could not reach its records in time: another process held them.
constexpr const char* kServerBusy = "The server is busy; please try again in a moment";

// Every player without a verified name shares this role.
constexpr std::string_view kNobodyRole = "<<<nobody>>>";

std::string IdentityHardwareIdText(const HandshakeRequest& request) {
  if (!request.hwid) return std::string(kAbsentHardwareIdText);
  return HardwareIdText(std::span<const std::uint8_t>(*request.hwid));
}

// The first other names, "a, b".
std::string OtherNames(const SignInIdentity& identity) {
  std::string names;
  for (const std::string& name : identity.first_other_names) names += fmt::format("{}, ", name);
  if (names.size() >= 2) names.resize(names.size() - 2);
  return names;
}

std::string BanLine(const HandshakeContext& context, const std::vector<BanRecord>& bans) {
  const BanRecord& latest = bans.back();
  return fmt::format(
      "Banned player '{}':{} attempted handshake - {} active bans (latest=BanRecord#{} for {} '{}' - {})",
      context.request.username, context.ip_text, bans.size(), latest.id,
      enum_table<BanType>::_to_string(latest.type), latest.target, latest.reason);
}

// What a banned player reads, with the reason of the latest of the bans that refuse him.
std::string BannedText(const std::vector<BanRecord>& bans) {
  return fmt::format("\nYou are banned from this server!\nLatest ban reason: '{}'", bans.back().reason);
}

packets::login::HandshakeResponse BuildResponse(const rivo::DualConnection& connection) {
  packets::login::HandshakeResponse response;
  response.name_color = NameColor(connection);
  response.name_prefixes = NamePrefixes(connection);
  if (connection.HasComponent<components::RCONComponent>())
    response.name_prefixes.push_back(ServerAdminPrefix());
  return response;
}

rivo::HandlerResult SignIn(rivo::DualConnection& connection, const Packet<HandshakeRequest>& packet,
                           const LoginArea& area) {
  if (connection.HasComponent<components::SignedPlayer>()) return rivo::HandlerResult::Mishandled;

  PlayerService& players = *area.players;

  TimeoutExemption exemption(connection);
  const HandshakeRequest& request = packet.body;
  const HandshakeContext context{area, connection, request, rivo::PlainAddressText(connection.PeerAddress())};
  const std::string hwid_text = IdentityHardwareIdText(request);
  const std::string& username = request.username;
  context.LogBudgeted(spdlog::level::info, "Player '{}' requests handshake", username);
  // Gone while its sign-in waited or was away (the client left, the server stops): nothing more
  // is stored or asked of a backend on its behalf.
  const auto left_before_joining = [&] {
    context.LogSignIn(spdlog::level::info, "Player '{}' left before joining the game", username);
    return rivo::HandlerResult::Handled;
  };
  if (connection.IsClosing()) return left_before_joining();

  if (!request.hwid) return RefuseHandshake(context, "Your client is outdated");
  if (auto refusal = AuthenticateHandshake(context)) {
    return RefuseHandshake(context, refusal->reason, refusal->road);
  }

  auto name_claim = area.sign_ins->ClaimName(players, username);
  if (!name_claim) {
    return RefuseHandshake(
        context,
        fmt::format("Player with username '{}' is already connected; please change your username", username));
  }

  if (connection.IsClosing()) return left_before_joining();

  // Checked before the try is recorded, so that a refused try adds to the name's rows only what its
  // refusal rests on (RefusedTryIsRecorded). Rights were granted by the authentication above.
  const SignInPlace place{Sha256Hex(context.ip_text), Sha256Hex(hwid_text)};
  const SignInRights rights = connection.HasComponent<components::RCONComponent>()
                                  ? SignInRights::Administrator
                                  : SignInRights::Player;
  const BanReach reach = SignInReach(*area.identities, username, place, rights);
  const std::uint64_t bans_checked = area.bans->Writes();
  const std::vector<BanRecord> active = area.bans->GetActiveBansForSignIn(reach);
  std::optional<SignInIdentity> identity;
  if (active.empty() || RefusedTryIsRecorded(active, place.ip_hash)) {
    area.identities->RecordRelationship(username, context.ip_text, hwid_text);
    identity = area.identities->ReadSignIn(username, context.ip_text, hwid_text, kMaxLoggedAlts);
    if (identity->names > 1) {
      context.LogSignIn(spdlog::level::warn, "Player '{}' has {} alts: [{}]", username, identity->names - 1,
                        OtherNames(*identity));
    }
  }
  if (!active.empty()) {
    context.LogBanned(spdlog::level::info, "{}", BanLine(context, active));
    return RefuseHandshake(context, BannedText(active), RefusalRoad::Ban);
  }
  connection.AddComponent<components::PlayerIdentityComponent>(std::move(identity->key));

  if (connection.IsClosing()) return left_before_joining();

  const bool verified_name = area.auth_config.enabled && !area.multiplayer_config.passwordProtected;
  const RoleDefinition role =
      area.roles->ApplyRoleInfo(connection, verified_name ? std::string_view(username) : kNobodyRole);
  if (auto failure = area.verification->CheckConnectRestrictions(role.role, username)) {
    context.LogBudgeted(spdlog::level::info, "Player '{}':{} attempted handshake - verification failed: {}",
                        username, context.ip_text, *failure);
    return RefuseHandshake(context, *failure);
  }

  // Listed before the answer leaves: a client that holds it is on the web API's player list, and
  // once the list no longer shows him his name is free, so a player who comes straight back after
  // leaving or a crash is never refused as still connected by a server that no longer lists him.
  name_claim->CompleteSignIn(connection, username, players.GetClock().WallTicks());
  connection.Send(
      Packet<packets::login::HandshakeResponse>(BuildResponse(connection), connection.ConnectionId()));
  // A /ban written since the check may have looked for its player before he was online, and so not
  // have put him out: now that any later one finds him, he is checked once more.
  if (area.bans->Writes() != bans_checked) {
    if (const std::vector<BanRecord> late = area.bans->GetActiveBansForSignIn(reach); !late.empty()) {
      context.LogBanned(spdlog::level::info, "{}", BanLine(context, late));
      players.DisconnectPlayer(connection, "Banned while signing in", BannedText(late));
    }
  }
  if (!players.BroadcastPlayerJoined(connection)) {
    // Ended by another road since its checks (a kick, a ban, the client gone): nobody was told of
    // it, and a player who is gone gets no greeting, mutes or career.
    return left_before_joining();
  }
  area.announcements->SendJoinAnnouncement(connection);
  // Read once the player can be found by name, so a /mute from now on reaches the connection itself.
  area.bans->ApplyChatMutes(connection, username);
  exemption.End();

  if (area.career->IsEnabled()) area.career_sign_in->BeginCareerSignIn(connection, username);

  context.LogSignIn(spdlog::level::info,
                    "Player '{}'@{} [{}] joined the game: online={} fe_role='{}' role_color=[{}, {}, {}, {}]",
                    username, connection.ConnectionId(), role.role, players.CountOnlinePlayers(),
                    role.show_fe_name ? role.fe_name : std::string("<none>"), role.color.x, role.color.y,
                    role.color.z, role.color.w);
  return rivo::HandlerResult::Handled;
}

}  // namespace

rivo::HandlerResult HandleHandshakeRequest(rivo::DualConnection& connection,
                                           const Packet<HandshakeRequest>& packet, const LoginArea& area) {
  // The player waits once for the files others hold, however many of them the sign-in reads and
  // writes (accounts, identities, bans), before he is told the server is busy.
  const sqlite::BusyWaitBudget busy_wait(sqlite::kBusyTimeout);
  try {
    return SignIn(connection, packet, area);
  } catch (const SQLite::Exception& error) {
    // Another process (a second server sharing the files, the accounts tool) held the identity or
    // ban records past their wait: the player is told to come back, as any refusal, rather than
    // cut off without a word. Any other error of the storage still ends the connection as one.
    if (!sqlite::IsBusy(error)) throw;
    const HandshakeContext context{area, connection, packet.body,
                                   rivo::PlainAddressText(connection.PeerAddress())};
    context.LogBudgeted(spdlog::level::warn, "Sign-in of player '{}':{} could not reach its records - {}",
                        packet.body.username, context.ip_text, error.what());
    return RefuseHandshake(context, kServerBusy);
  }
}

}  // namespace vek::server

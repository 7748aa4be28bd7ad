#include "core/PlayerService.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <string>
#include <utility>

#include "core/AsciiCase.h"
#include "core/ClientLogRoads.h"
#include "core/IBanStore.h"
#include "core/IPlayerTelemetry.h"
#include "core/NetworkService.h"
#include "core/PlayerNameStyle.h"
#include "core/Sha256Hex.h"
#include "core/components/SignedPlayer.h"
#include "wire/Packet.h"
#include "wire/packets/control.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"
#include "wire/rivo/Addresses.h"
#include "wire/rivo/ConnectionContinuation.h"

namespace vek::server {

namespace {

using components::SignedPlayer;

// All zero except the first 32-bit word, which marks a vehicle respawned without a block.
VehicleCustomization NoCustomizationBlock() {
  VehicleCustomization block{};
  block.visual_parts[0] = static_cast<std::uint16_t>(kNoCustomizationMarker & 0xFFFF);
  block.visual_parts[1] = static_cast<std::uint16_t>(kNoCustomizationMarker >> 16);
  return block;
}

}  // namespace

PlayerService::PlayerService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
                             std::shared_ptr<IBanStore> bans, std::shared_ptr<IPlayerTelemetry> telemetry,
                             std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      bans_(std::move(bans)),
      telemetry_(std::move(telemetry)),
      clock_(std::move(clock)),
      disconnect_lines_(MakeLogRoad(clock_, kCommonLogRoad)) {}

rivo::HandlerResult PlayerService::DisconnectPlayer(rivo::DualConnection& connection, std::string_view reason,
                                                    std::string_view client_text) {
  // A connection on its way out (a handler of it raised) is ended on that road. Of several roads
  // at once only the first ends it: the others must not close it while it is being announced.
  if (!connection.IsClosing()) {
    network_->EndConnection(connection, reason, [&] {
      const auto player = connection.FindComponent<SignedPlayer>();
      if (player == nullptr) return;
      const std::string_view text = client_text.empty() ? reason : client_text;
      disconnect_lines_->Log(*logger_, spdlog::level::info, rivo::PlainAddressText(connection.PeerAddress()),
                             "Disconnected player '{}': {}", player->Name(), reason);
      connection.Send(Packet<packets::core::NotifyDisconnect>({std::string(text)}));
    });
  }
  connection.SetClosing();
  return rivo::HandlerResult::Mishandled;
}

void PlayerService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view) {
  BroadcastPlayerLeft(connection);
}

void PlayerService::AddPlayer(rivo::DualConnection& connection, std::string name, std::int64_t connect_time) {
  std::string key = AsciiLower(name);
  connection.AddComponent<SignedPlayer>(connection.ConnectionId(), std::move(name), connect_time);
  network_->ListName(connection, std::move(key));
}

std::shared_ptr<rivo::DualConnection> PlayerService::FindPlayerByName(std::string_view name) const {
  return network_->FindByName(AsciiLower(name));
}

std::uint32_t PlayerService::CountOnlinePlayers() const {
  return static_cast<std::uint32_t>(network_->CountNames());
}

bool PlayerService::BroadcastPlayerJoined(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<SignedPlayer>();
  if (player == nullptr) return false;
  const bool sent = player->WithJoinBroadcast([&](bool& join_broadcast_sent) {
    // Ended by another road since its sign-in began (a kick, a ban, the client gone): the others
    // never hear of it. Its departure is decided under the same lock, so it is not heard either.
    if (!rivo::IsOpen(connection)) return false;
    packets::players::PlayerJoined joined;
    joined.new_online = static_cast<std::uint32_t>(network_->CountConnections());
    joined.name = player->Name();
    joined.name_color = NameColor(connection);
    joined.name_prefixes = NamePrefixes(connection);
    network_->Broadcast(Packet<packets::players::PlayerJoined>(std::move(joined), connection.ConnectionId()));
    join_broadcast_sent = true;
    // Under the same lock as the departure's report, which therefore never comes first.
    telemetry_->NotifyPlayerConnected(connection);
    return true;
  });
  return sent;
}

void PlayerService::BroadcastPlayerLeft(rivo::DualConnection& connection) {
  const auto player = connection.FindComponent<SignedPlayer>();
  if (player == nullptr) return;
  player->WithJoinBroadcast([&](bool join_broadcast_sent) {
    // The others were never told that the player joined: they would hear of a stranger leaving.
    if (!join_broadcast_sent) return;
    packets::players::PlayerLeft left;
    // The departing connection is still listed: the others are one fewer.
    const auto listed = static_cast<std::uint32_t>(network_->CountConnections());
    left.new_online = listed > 0 ? listed - 1 : 0;
    left.name = player->Name();
    network_->Broadcast(Packet<packets::players::PlayerLeft>(std::move(left), connection.ConnectionId()));
  });
}

void PlayerService::RespawnPlayerSilently(rivo::DualConnection& connection, std::uint32_t model_hash,
                                          const std::optional<VehicleCustomization>& customization) {
  const auto player = connection.FindComponent<SignedPlayer>();
  if (player == nullptr) return;
  player->SetCurrentVehicle({model_hash, customization.value_or(NoCustomizationBlock())});
  network_->Broadcast(
      Packet<packets::control::PlayerSilentRespawn>({model_hash, customization}, player->Uid()));
}

void PlayerService::TeleportPlayer(rivo::DualConnection& connection, const lm::Vec3& position) {
  if (!connection.HasComponent<SignedPlayer>()) return;
  connection.Send(Packet<packets::control::LocalTeleportRequest>({position}, 0));
}

void PlayerService::SendVehicleControlCommand(rivo::DualConnection& connection, std::uint32_t action,
                                              std::uint32_t param) {
  const auto player = connection.FindComponent<SignedPlayer>();
  if (player == nullptr) return;
  network_->Broadcast(Packet<packets::control::VehicleControlCommand>({action, param}, player->Uid()));
}

bool PlayerService::BanPlayer(std::string_view username, std::string_view reason, bool permanent,
                              std::int64_t begin_time, std::int64_t end_time) {
  bans_->AddBan(BanType::Username, username, reason, permanent, begin_time, end_time);
  if (const auto connection = FindPlayerByName(username)) {
    DisconnectPlayer(*connection, fmt::format("Banned: {} (permanent={})", reason, permanent), "");
    telemetry_->NotifyPlayerBanned(*connection, reason, end_time);
  }
  return true;
}

// Address bans are stored by the hash of the address text, so the address is matched the same way.
std::optional<std::string> PlayerService::OnlineAddressHash(std::string_view username) const {
  const auto connection = FindPlayerByName(username);
  if (!connection) return std::nullopt;
  return Sha256Hex(rivo::PlainAddressText(connection->PeerAddress()));
}

std::vector<BanRecord> PlayerService::GetActiveBansOfPlayer(std::string_view username) const {
  const std::optional<std::string> address = OnlineAddressHash(username);
  return bans_->GetActiveBans(username, address ? std::optional<std::string_view>(*address) : std::nullopt,
                              std::nullopt);
}

std::vector<BanRecord> PlayerService::GetBansOfPlayer(std::string_view username) const {
  const std::optional<std::string> address = OnlineAddressHash(username);
  return bans_->QueryBans(username, address ? std::optional<std::string_view>(*address) : std::nullopt,
                          std::nullopt);
}

std::int32_t PlayerService::RemoveBans(std::string_view username, BanRemovalMode mode,
                                       std::int64_t begin_bound, std::int64_t end_bound) {
  return bans_->RemoveBans(BanType::Username, username, mode, begin_bound, end_bound);
}

}  // namespace vek::server

#pragma once
// Acting on signed-in players: finding, counting, disconnecting, announcing joins and leaves,
// moving and replacing their vehicles, and ban shortcuts. A player is a connection that holds a
// SignedPlayer; the connections, and the players' names among them, are the network service's. The
// service keeps no state of its own.
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/BanRecord.h"
#include "core/BanRemovalMode.h"
#include "core/Clock.h"
#include "core/IConnectionEndListener.h"
#include "wire/Vec.h"
#include "wire/VehicleCustomization.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerResult.h"

namespace vek::server {

class AddressLogBudget;
class NetworkService;
class IBanStore;
class IPlayerTelemetry;

// The block a player's vehicle gets when it is respawned without one.
inline constexpr std::uint32_t kNoCustomizationMarker = 0xDEADBEEF;

class PlayerService final : public IConnectionEndListener {
 public:
  PlayerService(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<NetworkService> network,
                std::shared_ptr<IBanStore> bans, std::shared_ptr<IPlayerTelemetry> telemetry,
                std::shared_ptr<const Clock> clock);
  PlayerService(const PlayerService&) = delete;
  PlayerService& operator=(const PlayerService&) = delete;

  // The server's clock, for handlers that reach the server through a connection.
  const Clock& GetClock() const { return *clock_; }

  // Ends the connection for a server decision (kick, ban, time-out, ...). A signed-in player is
  // first told client_text (the reason when empty) and logged with the reason; then the end
  // listeners hear of it (telemetry, lobbies, the others). A connection that is already closing or
  // ending gets nothing more. Returns Mishandled, so that a handler can return the result directly.
  rivo::HandlerResult DisconnectPlayer(rivo::DualConnection& connection, std::string_view reason,
                                       std::string_view client_text);

  // Makes the connection a signed-in player: its SignedPlayer (id = connection id), and its name
  // listed, by which it is found and counted from then on, while its connection is listed.
  void AddPlayer(rivo::DualConnection& connection, std::string name, std::int64_t connect_time);

  // The signed-in player whose name equals name with ASCII letters folded, or null.
  std::shared_ptr<rivo::DualConnection> FindPlayerByName(std::string_view name) const;
  std::uint32_t CountOnlinePlayers() const;

  // Announces the player to every client and reports it; true when it did. Nothing when not signed
  // in, nor once the connection's end has begun: a kick that lands during the sign-in leaves the
  // others knowing nothing of the player, rather than of a departure before its arrival or of an
  // arrival after it.
  bool BroadcastPlayerJoined(rivo::DualConnection& connection);
  // Announces the player's departure; nothing when not signed in or when its arrival was never
  // announced. The two are ordered by the player's own lock. The lobbies have let the player go by
  // then: they hear of a connection's end first.
  void BroadcastPlayerLeft(rivo::DualConnection& connection);

  // A connection ends: the others hear that its player left.
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

  // Replaces the player's vehicle on every client without the spawn sequence.
  void RespawnPlayerSilently(rivo::DualConnection& connection, std::uint32_t model_hash,
                             const std::optional<VehicleCustomization>& customization);
  // Moves the player's vehicle; only that client is told.
  void TeleportPlayer(rivo::DualConnection& connection, const lm::Vec3& position);
  void SendVehicleControlCommand(rivo::DualConnection& connection, std::uint32_t action, std::uint32_t param);

  // Stores a user-name ban and disconnects the player when online. Times are Unix seconds.
  bool BanPlayer(std::string_view username, std::string_view reason, bool permanent, std::int64_t begin_time,
                 std::int64_t end_time);
  // The user name's bans and, when the player is online, those of its address.
  std::vector<BanRecord> GetActiveBansOfPlayer(std::string_view username) const;
  std::vector<BanRecord> GetBansOfPlayer(std::string_view username) const;
  std::int32_t RemoveBans(std::string_view username, BanRemovalMode mode, std::int64_t begin_bound,
                          std::int64_t end_bound);

 private:
  std::optional<std::string> OnlineAddressHash(std::string_view username) const;

  const std::shared_ptr<spdlog::logger> logger_;
  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<IBanStore> bans_;
  const std::shared_ptr<IPlayerTelemetry> telemetry_;
  const std::shared_ptr<const Clock> clock_;
  // Anybody can sign in and break a rule again and again: the disconnection lines have a budget.
  const std::shared_ptr<AddressLogBudget> disconnect_lines_;
};

}  // namespace vek::server

#pragma once
// The race lobbies of one server: the races read from the race files, the gamemode definitions,
// the lobbies, and the update thread that drives every started race about five times a second.
//
// Threading: lobbies_mutex_ guards the lobby list and the next id; races_mutex_ guards the race
// list (swapped whole on a reload). Order: lobbies_mutex_, then a lobby's mutex or races_mutex_.
// An update pass holds lobbies_mutex_ only to copy the list; each lobby is then updated under its
// own mutex, so a pass never holds back a request or a disconnect in another lobby.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/IConnectionEndListener.h"
#include "core/ServiceThread.h"
#include "core/config/RacingConfig.h"
#include "racing/GameLobby.h"
#include "racing/GamemodeFactory.h"
#include "racing/RaceFiles.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;

// The pause after each update pass: about five passes a second.
inline constexpr std::chrono::milliseconds kLobbyUpdatePeriod{200};

class LobbyService final : public IConnectionEndListener {
 public:
  // Reads the races and the gamemode definitions, then starts the update thread on the clock.
  // Throws when the race folder cannot be listed.
  LobbyService(std::shared_ptr<NetworkService> network, std::shared_ptr<spdlog::logger> logger,
               const RacingConfig& racing, std::shared_ptr<const Clock> clock);
  // Stops the update thread and waits for the pass in progress.
  ~LobbyService() override;
  // As the destructor; the server's stop calls it, so that no update can run on after it.
  void Stop();
  LobbyService(const LobbyService&) = delete;
  LobbyService& operator=(const LobbyService&) = delete;

  // The earliest-created joinable lobby of the race, else a new one (with its gamemode); null when
  // no race has this id.
  std::shared_ptr<GameLobby> GetFreeLobby(const std::string& race_id);
  // Puts the connection's player into the lobby GetFreeLobby would give, in one step with the
  // lobby's answer to it (GameLobby::TryJoin). Null, with nothing sent, when no race has this id or
  // the connection is ending: its end (which takes the list's mutex too) then has it in no lobby.
  std::shared_ptr<GameLobby> JoinFreeLobby(const std::string& race_id, const rivo::DualConnection& connection,
                                           const GameLobby::AcceptedSender& send_accepted);
  // The first loaded race with exactly this id.
  std::shared_ptr<const GameplayRaceInfo> FindRace(const std::string& race_id) const;

  // Takes the connection's player out of every lobby that holds it.
  void RemovePlayerFromLobbies(rivo::DualConnection& connection);
  // A connection ends: its player leaves its lobby (the lobby tells its other members) before the
  // others hear that the player left the server.
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override;

  // Reads the race folder into a new list and swaps it in; the old list stays when the folder
  // cannot be listed (the error passes on). Lobbies keep the race they were made with.
  void ReloadRaces();
  // One update pass over the started lobbies; the update thread runs it.
  void UpdateLobbies();

  GamemodeFactory& Gamemodes() { return gamemodes_; }
  GamemodeDefinitions Definitions() const { return definitions_; }
  // A copy of the lobby list, in creation order.
  std::vector<std::shared_ptr<GameLobby>> Lobbies() const;
  // The update thread's waits for its next pass, begun so far: once one has begun, the thread runs
  // no pass until the clock reaches the next.
  std::uint64_t WaitsBegun() const { return thread_.TimedWaitsBegun(); }

 private:
  void ReloadGamemodeDefinitions();
  std::unique_ptr<IRaceGamemode> InitLobbyGamemode(const GameplayRaceInfo& race, GameLobby& lobby);
  // The following expect lobbies_mutex_ held.
  std::shared_ptr<GameLobby> CreateLobbyLocked(const std::string& race_id);
  void ForgetAbandonedLocked();

  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<spdlog::logger> logger_;
  const RacingConfig config_;
  const std::shared_ptr<const Clock> clock_;
  GamemodeFactory gamemodes_;
  // Written once, in the constructor, before the update thread runs.
  GamemodeDefinitions definitions_;

  mutable std::mutex races_mutex_;
  // Guarded by races_mutex_; the list itself is never changed once shared.
  std::shared_ptr<const RaceList> races_;

  mutable std::mutex lobbies_mutex_;
  // Guarded by lobbies_mutex_.
  std::vector<std::shared_ptr<GameLobby>> lobbies_;
  std::int64_t next_lobby_id_ = 1;

  // Last member: the thread stops before what its passes use goes.
  ServiceThread thread_;
};

}  // namespace vek::server

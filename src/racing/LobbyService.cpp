/*
 * Keeps the loaded races and the lobbies of one server. A join looks for a lobby of the race that
 * accepts the player, else creates one whose race mode comes from the gamemode definition for the
 * race's type. Abandoned lobbies are dropped whenever the list is searched, swept or copied. The
 * update thread copies the list and updates each lobby outside the list's mutex; a lobby whose
 * race mode throws has it dropped and is handed an error text. A connection's end takes its player
 * out of its current lobby and then of every lobby in the list.
 */
#include "racing/LobbyService.h"

#include <filesystem>
#include <utility>

#include <spdlog/logger.h>

#include "core/components/SignedPlayer.h"
#include "wire/EnumTable.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

LobbyService::LobbyService(std::shared_ptr<NetworkService> network, std::shared_ptr<spdlog::logger> logger,
                           const RacingConfig& racing, std::shared_ptr<const Clock> clock)
    : network_(std::move(network)),
      logger_(std::move(logger)),
      config_(racing),
      clock_(std::move(clock)),
      races_(std::make_shared<const RaceList>()),
      thread_("vek::LobbyService", clock_, logger_) {
  // Races and definitions are read before thread_.Every, so the first pass already sees them.
  ReloadRaces();
  ReloadGamemodeDefinitions();
  thread_.Every(
      kLobbyUpdatePeriod, [this](const Clock&) { UpdateLobbies(); }, "Lobby update");
}

LobbyService::~LobbyService() {
  Stop();
}

void LobbyService::Stop() {
  thread_.Stop();
}

void LobbyService::ReloadRaces() {
  auto races = std::make_shared<RaceList>();
  LoadRacesRecursive(std::filesystem::path(config_.raceInfoSetPath), *logger_, *races);
  std::lock_guard lock(races_mutex_);
  races_ = std::move(races);
}

void LobbyService::ReloadGamemodeDefinitions() {
  ReadGamemodeDefinitions(config_.gamemodeDefinitionsConfigPath, *logger_, definitions_);
}

std::shared_ptr<const GameplayRaceInfo> LobbyService::FindRace(const std::string& race_id) const {
  std::shared_ptr<const RaceList> races;
  {
    std::lock_guard lock(races_mutex_);
    // Copying the shared pointer lets the scan run unlocked; a reload during it cannot free the
    // list being read.
    races = races_;
  }
  for (const auto& race : *races) {
    if (race->id == race_id) return race;
  }
  return nullptr;
}

std::shared_ptr<GameLobby> LobbyService::GetFreeLobby(const std::string& race_id) {
  std::lock_guard lock(lobbies_mutex_);
  // Abandoned lobbies go first, so none of them is handed out.
  ForgetAbandonedLocked();
  for (const auto& lobby : lobbies_) {
    if (lobby->RaceId() == race_id && lobby->IsJoinable()) return lobby;
  }
  return CreateLobbyLocked(race_id);
}

std::shared_ptr<GameLobby> LobbyService::JoinFreeLobby(const std::string& race_id,
                                                       const rivo::DualConnection& connection,
                                                       const GameLobby::AcceptedSender& send_accepted) {
  std::lock_guard lock(lobbies_mutex_);
  // An end claimed after this check waits for the list's mutex in RemovePlayerFromLobbies and
  // takes the player out again; after an end claimed before it, no join may follow.
  if (connection.IsEndClaimed()) return nullptr;
  const std::uint32_t uid = connection.ConnectionId();
  ForgetAbandonedLocked();
  for (const auto& lobby : lobbies_) {
    if (lobby->RaceId() == race_id && lobby->TryJoin(uid, send_accepted)) return lobby;
  }
  auto lobby = CreateLobbyLocked(race_id);
  // A lobby that never had a member always takes one.
  if (lobby && !lobby->TryJoin(uid, send_accepted)) return nullptr;
  return lobby;
}

std::shared_ptr<GameLobby> LobbyService::CreateLobbyLocked(const std::string& race_id) {
  // A lobby for a race that was never loaded could run no race.
  const auto race = FindRace(race_id);
  if (!race) return nullptr;
  // Ids start at 1 and only grow; the lobbies_mutex_ held here guards the counter.
  const std::int64_t id = next_lobby_id_++;
  auto lobby = std::make_shared<GameLobby>(id, race_id, race, network_, clock_);
  // InitLobbyGamemode may return null; the lobby is still created and listed.
  lobby->SetGamemode(InitLobbyGamemode(*race, *lobby));
  lobbies_.push_back(lobby);
  return lobby;
}

std::unique_ptr<IRaceGamemode> LobbyService::InitLobbyGamemode(const GameplayRaceInfo& race,
                                                               GameLobby& lobby) {
  // A null name from the table is replaced by the empty string for the lookup and the logs.
  const char* type_name = enum_table<GameplayRaceType>::_to_string(race.type);
  // Example: a race of type Circuit finds the definition keyed "Circuit", whose value is the
  // gamemode name passed to the factory.
  const auto definition = definitions_.find(type_name ? type_name : "");
  if (definition == definitions_.end()) {
    logger_->warn(
        "[lobby/{}/{}/gminit] Gamemode not specified for GameplayRaceType::{} - lobby will continue without behavior",
        lobby.LobbyId(), lobby.RaceId(), type_name ? type_name : "");
    return nullptr;
  }
  // Null here means the definition names a gamemode for which no creator was registered.
  auto gamemode = gamemodes_.CreateInstance(definition->second, lobby, logger_);
  if (gamemode) {
    logger_->info("[lobby/{}/{}/gminit] Initialized gamemode '{}' for GameplayRaceType::{}", lobby.LobbyId(),
                  lobby.RaceId(), definition->second, type_name);
  } else {
    logger_->error(
        "[lobby/{}/{}/gminit] Invalid gamemode '{}' for GameplayRaceType::{} - _gamemodeFactory.CreateInstance() returned null",
        lobby.LobbyId(), lobby.RaceId(), definition->second, type_name);
  }
  return gamemode;
}

void LobbyService::ForgetAbandonedLocked() {
  std::erase_if(lobbies_, [](const auto& lobby) { return lobby->IsAbandoned(); });
}

void LobbyService::UpdateLobbies() {
  std::vector<std::shared_ptr<GameLobby>> lobbies;
  {
    std::lock_guard lock(lobbies_mutex_);
    ForgetAbandonedLocked();
    lobbies = lobbies_;
  }
  for (const auto& lobby : lobbies) {
    try {
      // Each lobby is updated on its own: an exception derived from std::exception stops only this
      // lobby's race mode, and the pass goes on to the next lobby.
      lobby->UpdateRace();
    } catch (const std::exception& e) {
      logger_->error("[lobby/{}/{}] Shutting down gamemode due to exception: {}", lobby->LobbyId(),
                     lobby->RaceId(), e.what());
      lobby->DropGamemode(fmt::format(
          "[ERROR] There has been a problem with this lobby's gamemode. Please report this to the developers. Technical information: [lobby/{}/{}]",
          lobby->LobbyId(), lobby->RaceId()));
    }
  }
}

void LobbyService::RemovePlayerFromLobbies(rivo::DualConnection& connection) {
  std::lock_guard lock(lobbies_mutex_);
  // Each lobby is asked to remove the uid, whether or not it holds it.
  for (const auto& lobby : lobbies_) lobby->RemovePlayer(connection.ConnectionId());
  // Removals may leave lobbies abandoned, so those are dropped at once.
  ForgetAbandonedLocked();
}

void LobbyService::OnConnectionEnding(rivo::DualConnection& connection, std::string_view) {
  try {
    // The player's own leave runs first, through its current lobby; the sweep after it catches any
    // lobby still holding the uid.
    if (const auto player = connection.FindComponent<components::SignedPlayer>()) LeaveCurrentLobby(*player);
    RemovePlayerFromLobbies(connection);
  } catch (const std::exception& e) {
    logger_->error("vek::LobbyService.OnConnectionEnding() => Caught exception: {}", e.what());
  }
}

std::vector<std::shared_ptr<GameLobby>> LobbyService::Lobbies() const {
  std::lock_guard lock(lobbies_mutex_);
  return lobbies_;
}

}  // namespace vek::server

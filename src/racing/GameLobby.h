#pragma once
// One race lobby: the players who asked for the same race, their ready state, the race start, the
// racers and the race mode (gamemode) that judges the race.
//
// Threading: mutex_ guards the member lists, the start, the finished count and the gamemode. The
// operations without a suffix take it themselves. Every gamemode operation runs under it (joins,
// leaves and the start here; the update pass in UpdateRace), so the gamemode uses the lock-free
// "...Unlocked" operations and the Send...To... family, which expect the caller to hold it.
// Lock order: the lobby service's list mutex, then this mutex, then the network service's list,
// a connection's components and its send queue.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/components/LobbyHandle.h"
#include "racing/GameLobbyPlayer.h"
#include "racing/GameplayRaceInfo.h"
#include "racing/IRaceGamemode.h"
#include "wire/packets/racing.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class NetworkService;

namespace components {
class SignedPlayer;
}  // namespace components

// The client shows eight places; a ninth requester gets a new lobby.
inline constexpr std::size_t kMaxLobbyPlayers = 8;

class GameLobby : public components::LobbyHandle {
 public:
  using Members = std::vector<std::shared_ptr<GameLobbyPlayer>>;
  // Hands the requester its answer, under the lobby's mutex, before it is added.
  using AcceptedSender = std::function<void(const packets::racing::LobbyAccepted&)>;

  // race is null when the requested race was not loaded; the network service and the clock are
  // required.
  GameLobby(std::int64_t lobby_id, std::string race_id, std::shared_ptr<const GameplayRaceInfo> race,
            std::shared_ptr<NetworkService> network, std::shared_ptr<const Clock> clock);
  ~GameLobby();
  GameLobby(const GameLobby&) = delete;
  GameLobby& operator=(const GameLobby&) = delete;

  std::int64_t LobbyId() const { return lobby_id_; }
  const std::string& RaceId() const { return race_id_; }
  const std::shared_ptr<const GameplayRaceInfo>& race() const { return race_; }
  // The clock the start was stamped with; race and lap times are measured on it.
  const Clock& GetClock() const { return *clock_; }

  // --- Taking the mutex ---
  // Adds the member (replacing one listed with the same uid) and tells the others.
  void AddPlayer(std::uint32_t uid, bool is_leader);
  // Adds the member when the lobby can take it now: a lobby that never had a member, or one that
  // is joinable. The requester leads when the lobby is empty. In one step, so that two requests at
  // once can neither both lead nor overfill the lobby. False when the lobby cannot take it.
  bool TryJoin(std::uint32_t uid, const AcceptedSender& send_accepted);
  // Takes the member out (and out of the racers unless it finished) and tells the others.
  void RemovePlayer(std::uint32_t uid);
  // Marks the member ready, tells every member and starts the race once all are ready.
  void SetPlayerReady(std::uint32_t uid);
  bool HasPlayer(std::uint32_t uid) const;
  Members GetPlayers() const;
  Members GetRacers() const;
  void SendLobbyMessage(std::string_view text, bool racers_only);
  void RemoveConnection(const rivo::DualConnection& connection);
  // 1 to 7 members, not all of them ready.
  bool IsJoinable() const;
  // Had members and has none left: nobody can join it again.
  bool IsAbandoned() const;
  bool IsStarted() const;
  std::optional<std::int64_t> StartTicks() const;
  bool HasGamemode() const;
  void SetGamemode(std::unique_ptr<IRaceGamemode> gamemode);
  // One update of a started race with a gamemode: the gamemode's updates, the ranking and the
  // leaderboard to every member. What the gamemode raises passes through.
  void UpdateRace();
  // After the gamemode failed: tells every member the line and drops the gamemode.
  void DropGamemode(std::string_view chat_line);

  // --- For the gamemode: the caller holds the mutex ---
  const Members& GetPlayersUnlocked() const { return players_; }
  const Members& GetRacersUnlocked() const { return racers_; }
  std::shared_ptr<rivo::DualConnection> GetPlayerConnectionUnlocked(std::uint32_t uid) const;
  void SendLobbyMessageUnlocked(std::string_view text, bool racers_only);
  std::optional<std::int64_t> StartTicksUnlocked() const { return start_ticks_; }
  std::int32_t FinishedCountUnlocked() const { return finished_count_; }
  void CountFinishedUnlocked() { ++finished_count_; }
  void SendChatToPlayers(std::string_view text);
  void SendChatToRacers(std::string_view text);
  void SendLeaderboardToPlayers(std::vector<packets::racing::RaceLeaderboardEntry> entries);
  void SendPlayerLeftToPlayers(const packets::racing::LobbyPlayerEntry& entry);
  void SendPlayerReadyToPlayers(std::uint32_t uid);

 private:
  void AddPlayerUnlocked(std::uint32_t uid, bool is_leader);
  bool IsJoinableUnlocked() const;
  std::shared_ptr<rivo::DualConnection> ConnectionOf(std::uint32_t uid) const;
  // The packet is serialized once and shared by every member's send queue.
  void SendToMembers(const Members& members, std::shared_ptr<const std::vector<std::uint8_t>> packet) const;
  // Calls fn(connection, player) when the member's connection exists and is signed in.
  void WithSignedConnection(
      std::uint32_t uid,
      const std::function<void(rivo::DualConnection&, components::SignedPlayer&)>& fn) const;

  const std::int64_t lobby_id_;
  const std::string race_id_;
  const std::shared_ptr<const GameplayRaceInfo> race_;
  const std::shared_ptr<NetworkService> network_;
  const std::shared_ptr<const Clock> clock_;

  mutable std::mutex mutex_;
  // Guarded by mutex_. Members in join order; racers as they were at the start.
  Members players_;
  Members racers_;
  bool had_members_ = false;
  bool started_ = false;
  std::optional<std::int64_t> start_ticks_;
  std::int32_t finished_count_ = 0;
  std::unique_ptr<IRaceGamemode> gamemode_;
};

// The player leaves its current lobby (the others are told) and is in none afterwards; nothing
// when it is in none.
void LeaveCurrentLobby(components::SignedPlayer& player);
// The lobby the player is in, or null.
std::shared_ptr<GameLobby> CurrentLobbyOf(const components::SignedPlayer& player);

}  // namespace vek::server

/*
 * Keeps one lobby's members, ready states, race start and gamemode behind a single mutex. Public
 * operations lock it and delegate to unlocked helpers, and the gamemode is called only from inside
 * those locked sections. Joining replaces any entry with the same uid and announces the newcomer
 * to the others. Once every member is ready, the race starts: lap starts are stamped and the
 * members are copied into racers. UpdateRace then drives the gamemode each pass, ranks the members
 * and broadcasts the leaderboard. Each packet is serialized once and shared across recipients, and
 * members without a live connection are skipped.
 */
#include "racing/GameLobby.h"

#include <algorithm>
#include <stdexcept>

#include "chat/ChatService.h"
#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using packets::racing::LobbyPlayerEntry;

// One immutable buffer is shared by every recipient's send queue; word3 fills an extra header
// word, used here to carry the ready member's uid.
template <PacketBody Body>
std::shared_ptr<const std::vector<std::uint8_t>> Encode(const Body& body, std::uint32_t word3 = 0) {
  return std::make_shared<const std::vector<std::uint8_t>>(SerializePacket(body, word3));
}

LobbyPlayerEntry EntryOf(const GameLobbyPlayer& member) {
  LobbyPlayerEntry entry;
  entry.is_leader = member.is_leader ? 1 : 0;
  entry.is_ready = member.is_ready ? 1 : 0;
  entry.uid = member.uid;
  return entry;
}

}  // namespace

GameLobby::GameLobby(std::int64_t lobby_id, std::string race_id, std::shared_ptr<const GameplayRaceInfo> race,
                     std::shared_ptr<NetworkService> network, std::shared_ptr<const Clock> clock)
    : lobby_id_(lobby_id),
      race_id_(std::move(race_id)),
      race_(std::move(race)),
      network_(std::move(network)),
      clock_(std::move(clock)) {
  // Both are dereferenced unchecked later (connection lookups, clock ticks), so construction fails
  // instead; a null race is allowed.
  if (!network_ || !clock_) {
    throw std::invalid_argument("GameLobby: a lobby needs the network service and a clock");
  }
}

GameLobby::~GameLobby() = default;

void GameLobby::AddPlayer(std::uint32_t uid, bool is_leader) {
  std::lock_guard lock(mutex_);
  AddPlayerUnlocked(uid, is_leader);
}

bool GameLobby::TryJoin(std::uint32_t uid, const AcceptedSender& send_accepted) {
  std::lock_guard lock(mutex_);
  // A lobby that never had anyone must be let in here, because IsJoinableUnlocked rejects an empty
  // list; a lobby that had members and emptied stays closed.
  const bool fresh = players_.empty() && !had_members_;
  if (!fresh && !IsJoinableUnlocked()) return false;
  std::vector<LobbyPlayerEntry> members;
  for (const auto& member : players_) members.push_back(EntryOf(*member));
  // The list is built before the add, so the requester sees only the others and leads only when it
  // is first.
  const bool is_leader = members.empty();
  // The answer goes out before the add; the others then get the joined packet from
  // AddPlayerUnlocked.
  send_accepted(packets::racing::MakeLobbyAccepted(static_cast<std::uint64_t>(lobby_id_), race_id_,
                                                   std::move(members)));
  AddPlayerUnlocked(uid, is_leader);
  return true;
}

void GameLobby::AddPlayerUnlocked(std::uint32_t uid, bool is_leader) {
  // Keeps each uid listed at most once; a rejoin drops the old member object and its progress.
  std::erase_if(players_, [uid](const auto& p) { return p->uid == uid; });
  auto member = std::make_shared<GameLobbyPlayer>();
  member->uid = uid;
  member->is_leader = is_leader;
  players_.push_back(member);
  // Never reset, so the fresh-lobby path in TryJoin closes for good and IsAbandoned can report the
  // lobby once it empties.
  had_members_ = true;

  LobbyPlayerEntry entry;
  entry.is_leader = is_leader ? 1 : 0;
  entry.uid = uid;
  const auto joined = Encode(packets::racing::LobbyPlayerJoined{entry});
  for (const auto& other : players_) {
    // The joiner is skipped; it learned the others from its accepted answer.
    if (other->uid == uid) continue;
    if (const auto connection = ConnectionOf(other->uid)) connection->SendShared(joined);
  }
  // The gamemode hears of the join only when the member's connection exists and is signed in.
  if (gamemode_) {
    WithSignedConnection(uid, [&](rivo::DualConnection& connection, components::SignedPlayer& player) {
      gamemode_->OnPlayerJoin(connection, player, member);
    });
  }
}

void GameLobby::RemovePlayer(std::uint32_t uid) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(players_.begin(), players_.end(), [uid](const auto& p) { return p->uid == uid; });
  if (it == players_.end()) return;
  const std::shared_ptr<GameLobbyPlayer> member = *it;
  players_.erase(it);
  // Only an unfinished member leaves racers_; one that finished stays listed there after leaving.
  if (!member->finished) std::erase(racers_, member);

  LobbyPlayerEntry entry;
  entry.uid = uid;
  // The leaver is already out of players_, so it is not told of its own leaving.
  SendPlayerLeftToPlayers(entry);
  if (gamemode_) {
    WithSignedConnection(uid, [&](rivo::DualConnection& connection, components::SignedPlayer& player) {
      gamemode_->OnPlayerLeave(connection, player, member);
    });
  }
}

void GameLobby::SetPlayerReady(std::uint32_t uid) {
  std::lock_guard lock(mutex_);
  // The member being marked never clears all_ready: with three members where the other two are
  // already ready, this call starts the race.
  bool all_ready = true;
  for (const auto& member : players_) {
    if (member->uid == uid) {
      member->is_ready = true;
      member->ready_ticks = clock_->WallTicks();
      SendPlayerReadyToPlayers(uid);
    } else if (!member->is_ready) {
      all_ready = false;
    }
  }
  // started_ prevents a second start; a repeated ready after the start still updates ready_ticks
  // and re-sends the ready packet.
  if (!all_ready || started_) return;

  const std::int64_t now = clock_->WallTicks();
  // One timestamp serves as the start and every member's lap start, so all first laps are measured
  // from the same tick.
  start_ticks_ = now;
  started_ = true;
  for (const auto& member : players_) member->lap_start_ticks = now;
  // racers_ is a copy of the member list at this moment; members added later are not racers.
  racers_ = players_;
  if (gamemode_) gamemode_->OnRaceStart();
}

bool GameLobby::HasPlayer(std::uint32_t uid) const {
  std::lock_guard lock(mutex_);
  return std::any_of(players_.begin(), players_.end(), [uid](const auto& p) { return p->uid == uid; });
}

std::shared_ptr<rivo::DualConnection> GameLobby::GetPlayerConnectionUnlocked(std::uint32_t uid) const {
  const bool member =
      std::any_of(players_.begin(), players_.end(), [uid](const auto& p) { return p->uid == uid; });
  // A connected uid that is not listed in this lobby still gets null.
  return member ? ConnectionOf(uid) : nullptr;
}

GameLobby::Members GameLobby::GetPlayers() const {
  std::lock_guard lock(mutex_);
  // A copy, so the caller can walk it after the lock is released.
  return players_;
}

GameLobby::Members GameLobby::GetRacers() const {
  std::lock_guard lock(mutex_);
  return racers_;
}

void GameLobby::SendLobbyMessage(std::string_view text, bool racers_only) {
  std::lock_guard lock(mutex_);
  SendLobbyMessageUnlocked(text, racers_only);
}

void GameLobby::SendLobbyMessageUnlocked(std::string_view text, bool racers_only) {
  if (racers_only) {
    SendChatToRacers(text);
  } else {
    SendChatToPlayers(text);
  }
}

void GameLobby::RemoveConnection(const rivo::DualConnection& connection) {
  // The connection id is used as the member's uid.
  RemovePlayer(connection.ConnectionId());
}

bool GameLobby::IsJoinable() const {
  std::lock_guard lock(mutex_);
  return IsJoinableUnlocked();
}

bool GameLobby::IsJoinableUnlocked() const {
  const bool someone_not_ready =
      std::any_of(players_.begin(), players_.end(), [](const auto& p) { return !p->is_ready; });
  // Joinable means 1 to 7 members with at least one not ready; once all are ready, the lobby
  // closes to TryJoin.
  return !players_.empty() && someone_not_ready && players_.size() < kMaxLobbyPlayers;
}

bool GameLobby::IsAbandoned() const {
  std::lock_guard lock(mutex_);
  return had_members_ && players_.empty();
}

bool GameLobby::IsStarted() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::optional<std::int64_t> GameLobby::StartTicks() const {
  std::lock_guard lock(mutex_);
  return start_ticks_;
}

bool GameLobby::HasGamemode() const {
  std::lock_guard lock(mutex_);
  return gamemode_ != nullptr;
}

void GameLobby::SetGamemode(std::unique_ptr<IRaceGamemode> gamemode) {
  // Declared before the lock_guard, so the replaced gamemode is destroyed after the mutex is
  // released.
  std::unique_ptr<IRaceGamemode> old;
  std::lock_guard lock(mutex_);
  old = std::exchange(gamemode_, std::move(gamemode));
}

void GameLobby::UpdateRace() {
  std::lock_guard lock(mutex_);
  // Nothing happens before the start or without a gamemode.
  if (!started_ || !gamemode_) return;
  gamemode_->OnRaceUpdate();

  std::vector<RankedMember> ranked;
  ranked.reserve(players_.size());
  for (const auto& member : players_) {
    // A member without a connection or sign-in is still ranked, with a null connection or player,
    // but gets no OnPlayerUpdate.
    RankedMember entry{member, ConnectionOf(member->uid), nullptr};
    if (entry.connection) entry.player = entry.connection->FindComponent<components::SignedPlayer>();
    if (entry.player) gamemode_->OnPlayerUpdate(*entry.connection, *entry.player, member);
    ranked.push_back(std::move(entry));
  }
  // Keys are computed after every member's update in this pass, so comparisons see this pass's
  // state.
  for (auto& entry : ranked) entry.key = gamemode_->RankingKey(entry);
  // Stable: a gamemode whose comparison is not a strict order still gets a whole list back.
  std::stable_sort(ranked.begin(), ranked.end(), [this](const RankedMember& a, const RankedMember& b) {
    return gamemode_->ComparePlayerProgress(a, b) == ProgressComparison::AIsAhead;
  });
  Members best_first;
  best_first.reserve(ranked.size());
  for (const auto& entry : ranked) best_first.push_back(entry.member);
  // The leaderboard goes to every member, racer or not.
  SendLeaderboardToPlayers(gamemode_->BuildLeaderboardEntries(best_first));
}

void GameLobby::DropGamemode(std::string_view chat_line) {
  // As in SetGamemode, the dropped gamemode is destroyed only after the lock is released; the chat
  // line goes out first.
  std::unique_ptr<IRaceGamemode> failed;
  std::lock_guard lock(mutex_);
  SendChatToPlayers(chat_line);
  failed = std::move(gamemode_);
}

void GameLobby::SendChatToPlayers(std::string_view text) {
  SendToMembers(players_, Encode(BuildChatMessage(0, text).body));
}

void GameLobby::SendChatToRacers(std::string_view text) {
  // Racer chat reaches only the members of the start copy, including finished racers who since
  // left and are still connected.
  SendToMembers(racers_, Encode(BuildChatMessage(0, text).body));
}

void GameLobby::SendLeaderboardToPlayers(std::vector<packets::racing::RaceLeaderboardEntry> entries) {
  SendToMembers(players_, Encode(packets::racing::RaceLeaderboardUpdate{std::move(entries)}));
}

void GameLobby::SendPlayerLeftToPlayers(const LobbyPlayerEntry& entry) {
  SendToMembers(players_, Encode(packets::racing::LobbyPlayerLeftOut{entry}));
}

void GameLobby::SendPlayerReadyToPlayers(std::uint32_t uid) {
  SendToMembers(players_, Encode(packets::racing::LobbyPlayerReady{}, uid));
}

std::shared_ptr<rivo::DualConnection> GameLobby::ConnectionOf(std::uint32_t uid) const {
  return network_->GetConnectionById(uid);
}

void GameLobby::SendToMembers(const Members& members,
                              std::shared_ptr<const std::vector<std::uint8_t>> packet) const {
  for (const auto& member : members) {
    // Members whose connection is gone are skipped without notice.
    if (const auto connection = ConnectionOf(member->uid)) connection->SendShared(packet);
  }
}

void GameLobby::WithSignedConnection(
    std::uint32_t uid,
    const std::function<void(rivo::DualConnection&, components::SignedPlayer&)>& fn) const {
  const auto connection = ConnectionOf(uid);
  if (!connection) return;
  if (const auto player = connection->FindComponent<components::SignedPlayer>()) fn(*connection, *player);
}

void LeaveCurrentLobby(components::SignedPlayer& player) {
  const std::shared_ptr<GameLobby> lobby = CurrentLobbyOf(player);
  if (!lobby) return;
  // Removal comes first so the others are told; clearing the handle afterwards makes
  // CurrentLobbyOf return null.
  lobby->RemovePlayer(player.Uid());
  player.SetCurrentLobby(nullptr);
}

std::shared_ptr<GameLobby> CurrentLobbyOf(const components::SignedPlayer& player) {
  // Lobbies are the only handles a player is ever given.
  return std::static_pointer_cast<GameLobby>(player.CurrentLobby());
}

}  // namespace vek::server

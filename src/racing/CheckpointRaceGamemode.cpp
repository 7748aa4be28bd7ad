/*
 * Runs a checkpoint race inside a lobby: each player update tests the racer's last synced position
 * against the next checkpoint, and a hit advances the racer and may end their race. The
 * leaderboard ranks finished racers first, then by checkpoints taken, then by distance to the next
 * one. Each leg, and the whole race, is timed against the fastest speed a sync may show, and a
 * finish that beats either is logged and paid no reward.
 */
#include "racing/CheckpointRaceGamemode.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/RaceClock.h"
#include "racing/RaceFinishCareer.h"
#include "racing/RaceReward.h"
#include "wire/rivo/DualConnection.h"
#include "world/SyncStateCheck.h"

namespace vek::server {

namespace {

// Ranks behind every measured distance: a racer whose position is unknown or not a number.
constexpr float kUnmeasured = std::numeric_limits<float>::max();
// Ranks behind even that: a member whose connection or sign-in is gone.
constexpr float kAbsent = std::numeric_limits<float>::infinity();

// Checked before the base class is built, since the base takes a reference.
GameLobby& RequireLobby(GameLobby* lobby) {
  if (lobby == nullptr) {
    throw std::invalid_argument(
        "vek::server::CheckpointRaceGamemode.ctor => GameLobby instance cannot be null!");
  }
  return *lobby;
}

// Squares summed in single precision, the root in double and rounded back, as the client measures.
float Distance(const lm::Vec3& checkpoint, const SyncState& state) {
  const lm::Vec3 car = state.WorldPosition();
  const float dx = checkpoint.x - car.x;
  const float dy = checkpoint.y - car.y;
  const float dz = checkpoint.z - car.z;
  const float sum = dx * dx + dy * dy + dz * dz;
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

// Double precision throughout; used only for the leg limits, never compared with the client's
// measure.
double PointDistance(const lm::Vec3& a, const lm::Vec3& b) {
  const double dx = double{a.x} - b.x;
  const double dy = double{a.y} - b.y;
  const double dz = double{a.z} - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The larger value is ahead; passing (b, a) puts the smaller one ahead.
template <class T>
ProgressComparison HigherFirst(T a, T b) {
  if (a > b) return ProgressComparison::AIsAhead;
  if (b > a) return ProgressComparison::BIsAhead;
  return ProgressComparison::Level;
}

}  // namespace

CheckpointRaceGamemode::CheckpointRaceGamemode(GameLobby* lobby, std::shared_ptr<spdlog::logger> logger,
                                               RaceArea area)
    : LobbyRaceGamemode(RequireLobby(lobby)),
      race(_lobby.race()),
      logger(std::move(logger)),
      area(std::move(area)) {
  // A lobby with no race cannot host this mode; race is used without further checks afterwards.
  if (!race) {
    throw std::invalid_argument(
        "vek::server::CheckpointRaceGamemode.ctor => _lobby->race() call returned null!");
  }
}

std::string CheckpointRaceGamemode::LogHead(std::string_view tag) const {
  return fmt::format("[lobby/{}/{}/{}] ", _lobby.LobbyId(), race->id, tag);
}

void CheckpointRaceGamemode::OnRaceStart() {
  logger->info("{}Race starting", LogHead("checkpoint"));
  // Without a recorded start, timing counts from now.
  const std::int64_t start = _lobby.StartTicksUnlocked().value_or(_lobby.GetClock().WallTicks());
  for (const auto& member : _lobby.GetRacersUnlocked()) {
    member->checkpoints_taken = 0;
    member->last_checkpoint_ticks = 0;
    member->impossible_leg = false;
    // A racer who never synced has no origin, so their first leg goes unchecked.
    member->origin = LastKnownPosition(member->uid);
    // A racer who became ready after the start is timed from readiness: start 1000 and ready 1200
    // give 1200.
    member->origin_ticks = std::max(start, member->ready_ticks);
  }
}

std::optional<lm::Vec3> CheckpointRaceGamemode::LastKnownPosition(std::uint32_t uid) const {
  const auto connection = _lobby.GetPlayerConnectionUnlocked(uid);
  const auto player = connection ? connection->FindComponent<components::SignedPlayer>() : nullptr;
  if (!player) return std::nullopt;
  const components::PlayerSync sync = player->LastSync();
  // A zero timestamp marks a player who never sent a state.
  if (sync.timestamp == 0) return std::nullopt;
  return sync.state.WorldPosition();
}

std::optional<CheckpointRaceGamemode::Leg> CheckpointRaceGamemode::LegTo(const GameLobbyPlayer& member,
                                                                         std::uint32_t reached) const {
  const lm::Vec3& to = race->checkpoints[reached].position;
  // The first checkpoint's leg runs from where the racer stood at the start.
  if (member.checkpoints_taken == 0) {
    if (!member.origin) return std::nullopt;
    // The checkpoint is taken from as far as the reach: only the rest must be driven.
    const double straight = PointDistance(*member.origin, to);
    return Leg{std::max(0.0, straight - kCheckpointReach), member.origin_ticks};
  }
  const auto count = static_cast<std::uint32_t>(race->checkpoints.size());
  // A single checkpoint has no previous one to measure from.
  if (count < 2) return std::nullopt;
  // The previous checkpoint, wrapping: with 3 checkpoints, reaching 0 measures from 2, and
  // reaching 2 measures from 1.
  const std::uint32_t from = (reached + count - 1) % count;
  // Either end may be taken from as far as the reach.
  const double straight = PointDistance(race->checkpoints[from].position, to);
  // Checkpoints 100 apart with a reach of 10 leave 100 - 2 × 10 = 80 to drive; closer ones leave
  // 0, so any time passes.
  return Leg{std::max(0.0, straight - 2.0 * kCheckpointReach), member.last_checkpoint_ticks};
}

void CheckpointRaceGamemode::CheckLeg(GameLobbyPlayer& member, std::uint32_t reached) {
  const std::int64_t now = _lobby.GetClock().WallTicks();
  if (const std::optional<Leg> leg = LegTo(member, reached)) {
    const double taken_seconds = static_cast<double>(now - leg->since_ticks) / kTicksPerSecond;
    // A leg covered in less than driven / kMaxSyncSpeed seconds marks the racer, and the mark
    // stays for the rest of the race.
    if (taken_seconds < leg->driven / kMaxSyncSpeed) member.impossible_leg = true;
  }
  // Counted and timed even without a leg to check, so the next leg measures from this moment.
  ++member.checkpoints_taken;
  member.last_checkpoint_ticks = now;
}

// The whole race length at top speed is the least time a finish can take, counted from the racer's
// origin time.
bool CheckpointRaceGamemode::FasterThanTheRace(const GameLobbyPlayer& member, std::int64_t now) const {
  const double taken_seconds = static_cast<double>(now - member.origin_ticks) / kTicksPerSecond;
  return taken_seconds < static_cast<double>(race->length) / kMaxSyncSpeed;
}

void CheckpointRaceGamemode::OnPlayerUpdate(rivo::DualConnection& connection,
                                            components::SignedPlayer& player,
                                            const std::shared_ptr<GameLobbyPlayer>& member) {
  const auto count = static_cast<std::uint32_t>(race->checkpoints.size());
  const std::uint32_t next = member->next_checkpoint;
  // All checkpoints are taken, so nothing more can be reached.
  if (next >= count) return;
  const components::PlayerSync sync = player.LastSync();
  // A player who never sent a state has no position to measure.
  if (sync.timestamp == 0) return;
  // Written as a negation so that a NaN distance counts as out of reach.
  if (!(Distance(race->checkpoints[next].position, sync.state) < kCheckpointReach)) return;
  // CheckLeg reads checkpoints_taken before raising it, which is how the first leg is told apart
  // from the rest.
  CheckLeg(*member, next);
  member->next_checkpoint = next + 1;
  OnCheckpointReached(connection, player, member);
  // The final checkpoint's hit gets both callbacks, the per-checkpoint one first.
  if (member->next_checkpoint >= count) OnFinalCheckpointReached(connection, player, member);
}

float CheckpointRaceGamemode::RankingKey(const RankedMember& ranked) {
  if (!ranked.connection || !ranked.player) return kAbsent;
  const auto count = static_cast<std::uint32_t>(race->checkpoints.size());
  // Finished racers and races without checkpoints share key 0; the comparison puts finished racers
  // first.
  if (ranked.member->finished || count == 0) return 0;
  const components::PlayerSync sync = ranked.player->LastSync();
  if (sync.timestamp == 0) return kUnmeasured;
  // Clamped to the last checkpoint: with 5 checkpoints and next_checkpoint 5, the distance is to
  // checkpoint 4.
  const std::uint32_t target = std::min(ranked.member->next_checkpoint, count - 1);
  const float distance = Distance(race->checkpoints[target].position, sync.state);
  return std::isfinite(distance) ? distance : kUnmeasured;
}

ProgressComparison CheckpointRaceGamemode::ComparePlayerProgress(const RankedMember& a,
                                                                 const RankedMember& b) {
  // A finished racer beats an unfinished one; two finished racers are level here.
  if (a.member->finished != b.member->finished) {
    return a.member->finished ? ProgressComparison::AIsAhead : ProgressComparison::BIsAhead;
  }
  if (a.member->finished) return ProgressComparison::Level;
  // More checkpoints taken ranks ahead before any distance is looked at.
  const auto by_checkpoint = HigherFirst(a.member->next_checkpoint, b.member->next_checkpoint);
  if (by_checkpoint != ProgressComparison::Level) return by_checkpoint;
  // Nearer first: the keys are never NaN, so this is a strict order.
  return HigherFirst(b.key, a.key);
}

std::vector<packets::racing::RaceLeaderboardEntry> CheckpointRaceGamemode::BuildLeaderboardEntries(
    const std::vector<std::shared_ptr<GameLobbyPlayer>>& best_first) {
  std::vector<packets::racing::RaceLeaderboardEntry> entries;
  entries.reserve(best_first.size());
  // A total that is not finite (a corrupt speed, say) shows as none rather than reach the clients.
  for (const auto& member : best_first) {
    entries.push_back({member->uid, std::isfinite(member->points) ? member->points : 0.0f, false, false});
  }
  return entries;
}

void CheckpointRaceGamemode::OnPlayerFinishRace(rivo::DualConnection& connection,
                                                components::SignedPlayer& player,
                                                const std::shared_ptr<GameLobbyPlayer>& member,
                                                std::string_view extra_text) {
  // Counted before this racer is added, so the first finisher gets place 1.
  const std::int64_t place = _lobby.FinishedCountUnlocked() + 1;
  const std::int64_t now = _lobby.GetClock().WallTicks();
  std::int64_t elapsed = now - _lobby.StartTicksUnlocked().value_or(now);
  // Races other than challenges subtract the start allowance from the finish time.
  if (race->type != GameplayRaceType::Challenge) elapsed -= kStartAllowanceTicks;
  // A finish inside the countdown shows as no time at all, never as a negative one.
  const RaceTime time = SplitRaceTime(std::max<std::int64_t>(0, elapsed));

  member->finished = true;
  _lobby.CountFinishedUnlocked();

  const std::size_t racers = _lobby.GetRacersUnlocked().size();
  logger->info("{}Player '{}' finished {}/{} place in event", LogHead("checkpoint"), player.Name(), place,
               racers);
  // Computed for every finisher, but paid only through StartFinishCareer below.
  const std::int32_t reward =
      ComputeRaceReward(race->reward, place, racers, _lobby.GetPlayersUnlocked().size());
  std::string text(extra_text);
  // A flagged leg or a race finished too fast skips the career step, and the lobby message keeps
  // only extra_text.
  if (member->impossible_leg || FasterThanTheRace(*member, now)) {
    logger->warn("{}Player '{}' finished a race that cannot have been driven; no reward is paid",
                 LogHead("checkpoint"), player.Name());
  } else {
    text = StartFinishCareer(area, logger, connection, player.Name(), race->id, place, reward,
                             _lobby.GetPlayersUnlocked().size(), extra_text);
  }

  const bool first = place == 1;
  // Times print as minutes, two-digit seconds and hundredths, for example 1:05.07.
  _lobby.SendLobbyMessageUnlocked(
      fmt::format("[{}] {} {} the race! Place: {} Time: {}:{:02}.{:02} {}", first ? "WINNER" : "FINISH",
                  player.Name(), first ? "won" : "finished", place, time.minutes, time.seconds,
                  time.hundredths, text),
      true);
}

}  // namespace vek::server

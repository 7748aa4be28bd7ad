#pragma once
// The base of every race mode: a racer takes its next checkpoint when its car comes near it,
// racers are ranked by progress, and a racer who is done finishes with place, time and reward.
// Everything the mode knows of a racer lives in its GameLobbyPlayer.
//
// Every operation runs under the lobby's mutex (see IRaceGamemode.h), so the lobby is used only
// through its lock-free operations.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/fwd.h>

#include "racing/GameLobbyPlayer.h"
#include "racing/GameplayRaceInfo.h"
#include "racing/LobbyRaceGamemode.h"
#include "racing/RaceArea.h"

namespace vek::server {

// A car nearer than this to its next checkpoint takes it; the race file's radius is not used.
inline constexpr float kCheckpointReach = 30.0F;

class CheckpointRaceGamemode : public LobbyRaceGamemode {
 public:
  CheckpointRaceGamemode(GameLobby* lobby, std::shared_ptr<spdlog::logger> logger, RaceArea area);

  void OnPlayerJoin(rivo::DualConnection&, components::SignedPlayer&,
                    const std::shared_ptr<GameLobbyPlayer>&) override {}
  void OnPlayerLeave(rivo::DualConnection&, components::SignedPlayer&,
                     const std::shared_ptr<GameLobbyPlayer>&) override {}
  void OnPlayerUpdate(rivo::DualConnection& connection, components::SignedPlayer& player,
                      const std::shared_ptr<GameLobbyPlayer>& member) override;
  void OnRaceStart() override;
  void OnRaceUpdate() override {}

  // The distance to the checkpoint the member is heading for (the last one once all are taken):
  // infinity without a signed-in connection, the largest float without a kept position or when
  // the distance is not a number, so that every pass ranks by one strict order.
  float RankingKey(const RankedMember& ranked) override;
  ProgressComparison ComparePlayerProgress(const RankedMember& a, const RankedMember& b) override;
  std::vector<packets::racing::RaceLeaderboardEntry> BuildLeaderboardEntries(
      const std::vector<std::shared_ptr<GameLobbyPlayer>>& best_first) override;

 protected:
  virtual void OnCheckpointReached(rivo::DualConnection&, components::SignedPlayer&,
                                   const std::shared_ptr<GameLobbyPlayer>&) {}
  virtual void OnFinalCheckpointReached(rivo::DualConnection& connection, components::SignedPlayer& player,
                                        const std::shared_ptr<GameLobbyPlayer>& member) = 0;
  // Place, time, reward and the finish line to the racers; extra_text ends the line.
  virtual void OnPlayerFinishRace(rivo::DualConnection& connection, components::SignedPlayer& player,
                                  const std::shared_ptr<GameLobbyPlayer>& member,
                                  std::string_view extra_text);

  // Counts a checkpoint taken and marks the racer when the leg to it (from the previous
  // checkpoint, or for the first from the racer's origin) took less time than the straight line at
  // the sync speed limit.
  void CheckLeg(GameLobbyPlayer& member, std::uint32_t reached);
  // Whether the racer finishes sooner after its origin than the race's length takes at the sync
  // speed limit: what no leg check can see when the origin is unknown.
  bool FasterThanTheRace(const GameLobbyPlayer& member, std::int64_t now) const;

  // "[lobby/<id>/<race id>/<tag>] ", the head of the mode's log lines.
  std::string LogHead(std::string_view tag) const;

  std::shared_ptr<const GameplayRaceInfo> race;
  std::shared_ptr<spdlog::logger> logger;
  const RaceArea area;

 private:
  // The way to a checkpoint: the part of its straight line that must be driven, and since when.
  struct Leg {
    double driven = 0;
    std::int64_t since_ticks = 0;
  };
  // Nothing when the leg cannot be measured: the first one without a known origin, or a lap of a
  // race of one checkpoint.
  std::optional<Leg> LegTo(const GameLobbyPlayer& member, std::uint32_t reached) const;
  std::optional<lm::Vec3> LastKnownPosition(std::uint32_t uid) const;
};

}  // namespace vek::server

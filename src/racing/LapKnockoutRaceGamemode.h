#pragma once
// After every lap that does not end the race, the one racer left behind on the previous lap
// count is knocked out: its client is told to stop, and it is never a candidate again.
#include <string>

#include "racing/CircuitRaceGamemode.h"

namespace vek::server {

inline const std::string kKnockedOutKey = "knocked_out";

class LapKnockoutRaceGamemode : public CircuitRaceGamemode {
 public:
  using CircuitRaceGamemode::CircuitRaceGamemode;

  void OnPlayerJoin(rivo::DualConnection& connection, components::SignedPlayer& player,
                    const std::shared_ptr<GameLobbyPlayer>& member) override;
  void OnPlayerLeave(rivo::DualConnection& connection, components::SignedPlayer& player,
                     const std::shared_ptr<GameLobbyPlayer>& member) override;
  std::vector<packets::racing::RaceLeaderboardEntry> BuildLeaderboardEntries(
      const std::vector<std::shared_ptr<GameLobbyPlayer>>& best_first) override;

 protected:
  void OnPlayerFinishLap(rivo::DualConnection& connection, components::SignedPlayer& player,
                         const std::shared_ptr<GameLobbyPlayer>& member) override;
  virtual void KnockOutPlayer(rivo::DualConnection& connection, components::SignedPlayer& player,
                              const std::shared_ptr<GameLobbyPlayer>& member);
};

}  // namespace vek::server

#pragma once
// Laps over the checkpoint course: each pass over the last checkpoint ends a lap, the last lap
// ends the race. Racers rank by laps first.
#include "racing/CheckpointRaceGamemode.h"

namespace vek::server {

class CircuitRaceGamemode : public CheckpointRaceGamemode {
 public:
  using CheckpointRaceGamemode::CheckpointRaceGamemode;

  ProgressComparison ComparePlayerProgress(const RankedMember& a, const RankedMember& b) override;

 protected:
  void OnFinalCheckpointReached(rivo::DualConnection& connection, components::SignedPlayer& player,
                                const std::shared_ptr<GameLobbyPlayer>& member) override;
  // A lap that does not end the race: the lap line to the lobby and the course from the start.
  virtual void OnPlayerFinishLap(rivo::DualConnection& connection, components::SignedPlayer& player,
                                 const std::shared_ptr<GameLobbyPlayer>& member);
};

}  // namespace vek::server

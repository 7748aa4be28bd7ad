#pragma once
// Every checkpoint is a speed trap: a racer's points are the sum of its speeds at the traps.
#include "racing/ScoredRaceGamemode.h"

namespace vek::server {

class SpeedtrapRaceGamemode final : public ScoredRaceGamemode {
 public:
  using ScoredRaceGamemode::ScoredRaceGamemode;

 protected:
  void OnCheckpointReached(rivo::DualConnection& connection, components::SignedPlayer& player,
                           const std::shared_ptr<GameLobbyPlayer>& member) override;
  void OnFinalCheckpointReached(rivo::DualConnection& connection, components::SignedPlayer& player,
                                const std::shared_ptr<GameLobbyPlayer>& member) override;
};

}  // namespace vek::server

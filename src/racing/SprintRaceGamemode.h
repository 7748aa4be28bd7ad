#pragma once
// Point to point: the last checkpoint is the finish.
#include "racing/CheckpointRaceGamemode.h"

namespace vek::server {

class SprintRaceGamemode final : public CheckpointRaceGamemode {
 public:
  using CheckpointRaceGamemode::CheckpointRaceGamemode;

 protected:
  void OnFinalCheckpointReached(rivo::DualConnection& connection, components::SignedPlayer& player,
                                const std::shared_ptr<GameLobbyPlayer>& member) override {
    OnPlayerFinishRace(connection, player, member, "");
  }
};

}  // namespace vek::server

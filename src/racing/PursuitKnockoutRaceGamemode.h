#pragma once
// Lap knockout with a pursuit: a knocked-out racer comes back in a police car and chases the
// others, and nobody may enter in a police car. Racers rank before cops.
#include "racing/LapKnockoutRaceGamemode.h"

namespace vek::server {

class PursuitKnockoutRaceGamemode final : public LapKnockoutRaceGamemode {
 public:
  using LapKnockoutRaceGamemode::LapKnockoutRaceGamemode;

  void OnPlayerJoin(rivo::DualConnection& connection, components::SignedPlayer& player,
                    const std::shared_ptr<GameLobbyPlayer>& member) override;
  void OnPlayerLeave(rivo::DualConnection& connection, components::SignedPlayer& player,
                     const std::shared_ptr<GameLobbyPlayer>& member) override;
  ProgressComparison ComparePlayerProgress(const RankedMember& a, const RankedMember& b) override;

 protected:
  void KnockOutPlayer(rivo::DualConnection& connection, components::SignedPlayer& player,
                      const std::shared_ptr<GameLobbyPlayer>& member) override;
};

}  // namespace vek::server

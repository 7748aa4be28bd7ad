#pragma once
// The race mode of one lobby: it judges the race. The lobby owns it.
//
// Threading contract: every operation runs with the owning lobby's mutex held (joins, leaves and
// the start on the thread of the packet or of the connection's end; the update operations on the
// lobby update thread). A gamemode therefore uses only the lobby's lock-free operations
// (GameLobby::...Unlocked and the Send...To... family), and never ends a connection from inside an
// operation: ending one takes the lobby's mutex again. Work that may end a connection (a career
// answer, say) runs later, elsewhere.
#include <cstdint>
#include <memory>
#include <vector>

#include "wire/packets/racing.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

namespace components {
class SignedPlayer;
}  // namespace components

struct GameLobbyPlayer;

// The result of comparing two members' progress.
enum class ProgressComparison : std::uint8_t { AIsAhead = 0, BIsAhead = 1, Level = 2 };

// What one update pass knows of a member, gathered once per member and pass so that the sort does
// not look anything up again.
struct RankedMember {
  std::shared_ptr<GameLobbyPlayer> member;
  std::shared_ptr<rivo::DualConnection> connection;  // null when the connection is gone
  std::shared_ptr<components::SignedPlayer> player;  // null without connection or sign-in
  float key = 0;                                     // the gamemode's RankingKey
};

class IRaceGamemode {
 public:
  virtual ~IRaceGamemode() = default;

  virtual void OnPlayerJoin(rivo::DualConnection& connection, components::SignedPlayer& player,
                            const std::shared_ptr<GameLobbyPlayer>& member) = 0;
  virtual void OnPlayerLeave(rivo::DualConnection& connection, components::SignedPlayer& player,
                             const std::shared_ptr<GameLobbyPlayer>& member) = 0;
  // Once per member with a signed-in connection and update pass, after OnRaceUpdate.
  virtual void OnPlayerUpdate(rivo::DualConnection& connection, components::SignedPlayer& player,
                              const std::shared_ptr<GameLobbyPlayer>& member) = 0;
  virtual void OnRaceStart() = 0;
  virtual void OnRaceUpdate() = 0;

  // A member's ranking key for this pass (a distance to its next checkpoint, say), computed once
  // per member before the sort; ComparePlayerProgress reads it from RankedMember::key.
  virtual float RankingKey(const RankedMember& /*member*/) { return 0; }
  virtual ProgressComparison ComparePlayerProgress(const RankedMember& a, const RankedMember& b) = 0;
  virtual std::vector<packets::racing::RaceLeaderboardEntry> BuildLeaderboardEntries(
      const std::vector<std::shared_ptr<GameLobbyPlayer>>& best_first) = 0;
};

}  // namespace vek::server

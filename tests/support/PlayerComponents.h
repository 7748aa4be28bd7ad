#pragma once
// Signs a test connection in by handing it the components the handshake would give, until tests
// can run the real handshake.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/BanRecord.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::test {

struct PlayerComponents {
  // Administrator rights.
  bool rcon = false;
  // The player's active mutes; no mute component when empty.
  std::optional<std::vector<server::BanRecord>> mutes;

  static PlayerComponents Admin() { return {true, std::nullopt}; }
  static PlayerComponents Muted(std::vector<server::BanRecord> records) {
    return {false, std::move(records)};
  }
};

// Adds a SignedPlayer with the connection's id as the player id and the given name (connect time
// 0), and the components the options ask for.
void GivePlayerComponents(rivo::DualConnection& connection, const std::string& name,
                          const PlayerComponents& options = {});

// Gives a signed-in connection the rights and mutes the options ask for, over what it has.
void GivePlayerRights(rivo::DualConnection& connection, const PlayerComponents& options);

// A chat mute with this reason.
server::BanRecord MuteWithReason(const std::string& reason);

}  // namespace vek::test

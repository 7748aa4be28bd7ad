/*
 * Fills a LobbyAccepted for a requester joining a lobby, moving the existing member list into it
 * unchanged.
 */
#include "wire/packets/racing.h"

#include <algorithm>
#include <utility>

namespace vek::packets::racing {

LobbyAccepted MakeLobbyAccepted(std::uint64_t lobby_id, std::string_view race_id,
                                std::vector<LobbyPlayerEntry> members) {
  LobbyAccepted accepted;
  accepted.lobby_id = lobby_id;
  accepted.is_leader = members.empty() ? 1 : 0;
  accepted.is_ready = 0;
  accepted.is_random = 0;
  // race_id is zero-filled; the last byte always stays 0.
  const std::size_t n = std::min(race_id.size(), kLobbyRaceIdSize - 1);
  // A 30-character id keeps its first 24 characters; a 5-character one leaves bytes 5 to 24 as
  // zero.
  std::copy_n(race_id.begin(), n, accepted.race_id.begin());
  accepted.players = std::move(members);
  return accepted;
}

}  // namespace vek::packets::racing

#pragma once
// Every log line that a client can cause again and again, by road, with the budget of each road
// (CoreLimits.h): so many lines a second from one address, and so many from all addresses together.
// Whatever a crowd does, a road writes at most its budget in all a second, each line at most a few
// hundred bytes (names and keys are bounded), so the log it can write stays well under 1 MiB a
// second and the rotating files keep days, not minutes.
#include <cstddef>
#include <memory>

#include "core/AddressLogBudget.h"
#include "core/Clock.h"
#include "core/CoreLimits.h"

namespace vek::server {

std::shared_ptr<AddressLogBudget> MakeLogRoad(std::shared_ptr<const Clock> clock, LogRoadBudget budget);

// The game port's roads, one budget each, shared by the server's handlers. Beside them, with their
// budgets in CoreLimits.h: "Disconnected player '{}': {}" (PlayerService, kCommonLogRoad), and the
// web API's resource fetched (kCommonLogRoad), unknown resource (kUnknownResourceLogRoad) and
// failed account check (kFailedAccountCheckLogRoad) lines (WebApiHandlers).
struct ClientLogRoads {
  explicit ClientLogRoads(const std::shared_ptr<const Clock>& clock);

  // "New incoming connection".
  std::shared_ptr<AddressLogBudget> connects;
  // A client that closed or broke its connection: "Client [id={}] disconnected with errcode {}",
  // "Player '{}'[{}] left the game (ec={})".
  std::shared_ptr<AddressLogBudget> closes;
  // A connection ended for what its client sent: "Removing connection {}:{}", "... disconnected
  // due to an exception: {}".
  std::shared_ptr<AddressLogBudget> drops;
  // A handshake asked for and refused for anything but a wrong password or a ban: "Player '{}'
  // requests handshake", "Refused handshake for player ...", "... verification failed: {}".
  std::shared_ptr<AddressLogBudget> handshakes;
  // A wrong password refused: "Refused handshake for player '{}':{} - '{}'" of those
  // (kGuessLogRoad).
  std::shared_ptr<AddressLogBudget> guesses;
  // A ban refused: "Banned player '{}':{} attempted handshake - ...", "Refused handshake for player
  // '{}':{} - '{}'" of those (kBannedLogRoad).
  std::shared_ptr<AddressLogBudget> banned;
  // A handshake let through: "Player '{}' has {} alts: [{}]", "Player '{}'@{} [{}] joined the
  // game: ...", "Player '{}' left before joining the game".
  std::shared_ptr<AddressLogBudget> sign_ins;
  // A signed-in player's requests that the server answers from what it holds: "'{}'@{} requests
  // world info", "... world triggers", "... server resources", "... HS report", "Player '{}' hit
  // speedtrap ...".
  std::shared_ptr<AddressLogBudget> requests;
  // A datagram that could not be handled: "rivo::DatagramConnection => Datagram from {}:{}
  // dropped{}" (kDroppedDatagramLogRoad).
  std::shared_ptr<AddressLogBudget> dropped_datagrams;
};

}  // namespace vek::server

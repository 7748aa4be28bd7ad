#pragma once
// Every log line that a client can cause again and again, by road, with the budget of each road:
// so many lines a second from one address, and so many from all addresses together. Whatever a
// crowd does, a road writes at most its budget in all a second, each line at most a few hundred
// bytes (names and keys are bounded), so the log it can write stays well under 1 MiB a second
// and the rotating files keep days, not minutes.
#include <cstddef>
#include <memory>

#include "core/AddressLogBudget.h"
#include "core/Clock.h"

namespace vek::server {

struct LogRoadBudget {
  std::size_t per_address;
  std::size_t in_all;
};

// Room for a dozen clients at once behind one address (a few lines each on a road), and for a
// server's whole crowd coming back within a second or two after a restart.
inline constexpr LogRoadBudget kCommonLogRoad{AddressLogBudget::kDefaultLinesPerSecond,
                                              AddressLogBudget::kDefaultLinesInAllPerSecond};
// Requests for a resource that does not exist: nobody's client asks for one in normal play.
inline constexpr LogRoadBudget kUnknownResourceLogRoad{10, 40};
// Failed account checks of the web API: a few mistyped passwords from one address are worth
// reading; a guessing crowd is also bounded by its attempts.
inline constexpr LogRoadBudget kFailedAccountCheckLogRoad{10, 40};
// Datagrams the server cannot handle: a game client sends none in normal play, so a few lines an
// address tell the owner who sends them, and four addresses' worth in all keep a crowd's junk to
// a few KiB a second.
inline constexpr LogRoadBudget kDroppedDatagramLogRoad{5, 20};
// Wrong passwords: the guess limiter already holds an address to 20 failures a minute, so a budget
// that writes every line of a guessing crowd's second still stays small, and no line that costs a
// client nothing can crowd out the one naming the account guessed at.
inline constexpr LogRoadBudget kGuessLogRoad{20, 200};
// Refused bans: refused after the password check, so no limiter holds a banned player back; a road
// of their own keeps a crowd of them knocking again and again from taking the guesses' lines, and
// ten attempts a second of one address still leave each its two lines.
inline constexpr LogRoadBudget kBannedLogRoad{20, 200};

std::shared_ptr<AddressLogBudget> MakeLogRoad(std::shared_ptr<const Clock> clock, LogRoadBudget budget);

// The game port's roads, one budget each, shared by the server's handlers. Beside them, with the
// budgets above: "Disconnected player '{}': {}" (PlayerService, kCommonLogRoad), and the web API's
// resource fetched (kCommonLogRoad), unknown resource (kUnknownResourceLogRoad) and failed account
// check (kFailedAccountCheckLogRoad) lines (WebApiHandlers).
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

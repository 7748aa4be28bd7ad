#pragma once
// The race modes on the whole server (ChatTestServer over WholeServer): the real race modes read
// race files written into the test's race folder, and the server's verification a vehicle
// fingerprint pack with the cars the pursuit uses. Clients sign in by the real handshake and drive
// by sending vehicle states by datagram. The server runs on a StillClock: every service thread
// runs its first pass and then waits, so update passes run when the test asks, and the race clock
// (the wall time) moves only when the test moves it. With a career, the server's online career
// talks to the test's FakeCareerBackend and names are checked by a remote sign-in service that
// vouches for anyone, since the career needs verified names.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/EndpointConfigs.h"
#include "racing/StillClock.h"
#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/SignedInClient.h"
#include "testclient/TestClient.h"
#include "wire/Vec.h"

namespace vek::server {
class LobbyService;
}  // namespace vek::server

namespace vek::test {

// The fingerprint pack's cars.
inline constexpr std::uint32_t kRacerCar = 0x1001;       // "carreragt"
inline constexpr std::uint32_t kCopCar = 0x1002;         // "cs_c6_copsporthench"
inline constexpr std::uint32_t kPlainCar = 0x1003;       // "car_a"
inline constexpr std::uint32_t kPoliceCar = 0x1004;      // "copmidsize"
inline constexpr std::uint32_t kCapitalCopCar = 0x1005;  // "Copmidsize"
inline constexpr std::uint32_t kShortNameCar = 0x1006;   // "co"

// The gamemode each race type gets: P2P and Challenge sprint, Circuit, SpeedTrap, Knockout (lap
// knockout) and Tollbooth (pursuit knockout).
struct RaceFile {
  std::string id;
  std::string type = "P2P";
  std::vector<lm::Vec3> checkpoints;
  int num_laps = 1;
  int reward = 1000;
  float radius = 10;
  // Metres; none unless a test needs one, so that a finish at once is not too fast for it.
  float length = 0;
};

// The online career of a race server: its web API (a FakeCareerBackend of the test), on or off.
struct RaceCareer {
  server::ApiEndpointConfig endpoint;
  bool enabled = true;
};

class RaceTestServer {
 public:
  // With a career, finishes go through the server's online career.
  explicit RaceTestServer(const std::vector<RaceFile>& races,
                          std::optional<RaceCareer> career = std::nullopt);
  RaceTestServer(const RaceTestServer&) = delete;
  RaceTestServer& operator=(const RaceTestServer&) = delete;

  struct Client : SignedInClient {
    // The time of the next vehicle state the client sends.
    std::uint64_t next_timestamp = 1;
  };
  // A signed-in client with its UDP side bound and a vehicle of the model spawned (on a career
  // server, the player's career car of that id, once the career's greeting has come).
  Client Connect(const std::string& name, std::uint32_t model = kPlainCar, std::uint32_t career_slot_id = 0);

  // Joins the race's lobby; returns once the lobby has the player.
  void Join(Client& client, const std::string& race_id);
  // Readies every client up (the last one starts the race) and returns once all were told.
  void StartRace(std::vector<Client*> clients);
  // Sends a vehicle state at the world position with the velocity; returns once it is kept.
  static void DriveTo(Client& client, const lm::Vec3& position, const lm::Vec3& velocity = {});

  // One update pass of every lobby.
  void Pass();
  // Moves the race clock (the wall time) on; no service thread wakes for it.
  void AdvanceClock(std::int64_t ticks);

  server::LobbyService& Lobbies() const;
  const ServerLogLines& Log() const { return server_.Log(); }

 private:
  std::shared_ptr<StillClock> clock_;
  // The remote sign-in service, which vouches for any name.
  HttpBackend accounts_;
  bool career_on_ = false;
  ChatTestServer server_;  // last: stops before the clock and backends it uses
};

// The next packet of the type, skipping every other; throws when none comes in time.
testclient::ReceivedPacket NextOfType(testclient::TestClient& client, PacketType type);
// The next chat line, skipping every other packet.
std::string NextChatLine(testclient::TestClient& client);

}  // namespace vek::test

#pragma once
// The race modes over real loopback sockets: the server's transport with the lobby and vehicle
// handlers, the network, player, verification and lobby services with the real race modes, race
// files written into a temp folder and a vehicle fingerprint pack with the cars the pursuit uses.
// Clients drive by sending vehicle states by datagram; update passes run when the test asks, and
// the race clock moves only when the test moves it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "racing/StillClock.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Vec.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {
class DialogService;
class LobbyService;
class OnlineCareerService;
class NetworkService;
class PlayerService;
class TelemetryService;
class VerificationService;
namespace components {
class SignedPlayer;
}  // namespace components
}  // namespace vek::server

namespace vek::test {

// The fingerprint pack's cars.
inline constexpr std::uint32_t kRacerCar = 0x1001;      // "carreragt"
inline constexpr std::uint32_t kCopCar = 0x1002;        // "cs_c6_copsporthench"
inline constexpr std::uint32_t kPlainCar = 0x1003;      // "car_a"
inline constexpr std::uint32_t kPoliceCar = 0x1004;     // "copmidsize"
inline constexpr std::uint32_t kCapitalCopCar = 0x1005; // "Copmidsize"
inline constexpr std::uint32_t kShortNameCar = 0x1006;  // "co"

// The gamemode each race type gets: P2P and Challenge sprint, Circuit, SpeedTrap, Knockout (lap
// knockout) and Tollbooth (pursuit knockout).
struct RaceFile {
  std::string id;
  std::string type = "P2P";
  std::vector<lm::Vec3> checkpoints;
  int num_laps = 1;
  int reward = 1000;
  float radius = 10;
};

class RaceTestServer {
 public:
  // With a career service, every connection carries it, and finishes go through the online career.
  explicit RaceTestServer(const std::vector<RaceFile>& races,
                          std::shared_ptr<server::OnlineCareerService> career = nullptr);
  ~RaceTestServer();

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
    std::shared_ptr<rivo::DualConnection> connection;
    std::shared_ptr<server::components::SignedPlayer> player;
    std::uint64_t next_timestamp = 1;
  };
  // A signed-in client with its UDP side bound and a vehicle of the model spawned (on a career
  // server, the player's career car of that id).
  Client Connect(const std::string& name, std::uint32_t model = kPlainCar, std::uint32_t career_slot_id = 0);

  // Joins the race's lobby; returns once the lobby has the player.
  void Join(Client& client, const std::string& race_id);
  // Readies every client up (the last one starts the race) and returns once all were told.
  void StartRace(std::vector<Client*> clients);
  // Sends a vehicle state at the world position with the velocity; returns once it is kept.
  static void DriveTo(Client& client, const lm::Vec3& position, const lm::Vec3& velocity = {});

  // One update pass of every lobby.
  void Pass();
  // Moves the race clock on (the lobby thread waits for longer than any test runs).
  void AdvanceClock(std::int64_t ticks);

  server::LobbyService& Lobbies() const { return *lobbies_; }
  const LogCapture& Log() const { return log_; }

 private:
  TempFolder folder_;
  LogCapture log_;
  HttpBackend telemetry_backend_;
  std::shared_ptr<server::TelemetryService> telemetry_;
  std::shared_ptr<StillClock> clock_;
  std::shared_ptr<server::NetworkService> network_;
  std::shared_ptr<server::PlayerService> players_;
  std::shared_ptr<server::VerificationService> verification_;
  std::shared_ptr<server::LobbyService> lobbies_;
  std::shared_ptr<server::DialogService> dialogs_;
  std::shared_ptr<server::OnlineCareerService> career_;
  std::unique_ptr<testclient::TestServer> transport_;
  std::uint32_t connected_ = 0;
};

// The next packet of the type, skipping every other; throws when none comes in time.
testclient::ReceivedPacket NextOfType(testclient::TestClient& client, PacketType type);
// The next chat line, skipping every other packet.
std::string NextChatLine(testclient::TestClient& client);

}  // namespace vek::test

#pragma once
// The lobby path over real loopback sockets: the server's transport with the lobby handlers, the
// network, player and lobby services, race files written into a temp folder, the gamemode
// definitions and the test gamemodes ("test.Counting" and "test.Throwing"). The lobby thread runs
// on a clock that only the test moves, so update passes run when the test calls them.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "racing/TestGamemode.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"

namespace vek::server {
class LobbyService;
class TelemetryService;
class ManualClock;
class NetworkService;
class PlayerService;
}  // namespace vek::server

namespace vek::test {

// A race file's text; length in metres.
std::string RaceJson(const std::string& id, const std::string& type, float length = 2500,
                     int checkpoints = 2);

// sprint01 (P2P, gamemode test.Counting), SPRINT01 (P2P), circuit01 (Circuit, test.Throwing),
// drag01 (Drag, no gamemode), ab and abcdefghijklmnop (P2P).
std::map<std::string, std::string> FixtureRaces();

class LobbyTestServer {
 public:
  explicit LobbyTestServer(const std::map<std::string, std::string>& race_files = FixtureRaces());
  ~LobbyTestServer();

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
  };
  // A connected client, signed in under the name.
  Client Connect(const std::string& name);

  static void Request(Client& client, const std::string& race_id);

  server::LobbyService& Lobbies() const { return *lobbies_; }
  server::NetworkService& Network() const { return *network_; }
  const LogCapture& Log() const { return log_; }
  const HttpBackend& Telemetry() const { return telemetry_backend_; }
  const GamemodeCalls& Calls() const { return *calls_; }
  server::ManualClock& Clock() const { return *clock_; }
  const std::filesystem::path& RaceFolder() const { return race_folder_; }
  testclient::TestServer& Transport() { return *transport_; }

 private:
  TempFolder folder_;
  std::filesystem::path race_folder_;
  LogCapture log_;
  HttpBackend telemetry_backend_;
  std::shared_ptr<server::TelemetryService> telemetry_;
  std::shared_ptr<GamemodeCalls> calls_ = std::make_shared<GamemodeCalls>();
  std::shared_ptr<server::ManualClock> clock_;
  std::shared_ptr<server::NetworkService> network_;
  std::shared_ptr<server::PlayerService> players_;
  std::shared_ptr<server::LobbyService> lobbies_;
  std::unique_ptr<testclient::TestServer> transport_;
  std::uint32_t connected_ = 0;
};

}  // namespace vek::test

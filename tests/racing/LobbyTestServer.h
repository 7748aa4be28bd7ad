#pragma once
// The lobby path on the whole server (ChatTestServer over WholeServer): race files written into the
// test's race folder, the gamemode definitions and the test gamemodes ("test.Counting" and
// "test.Throwing") registered on the server's lobby service. The server runs on a clock that only
// the test moves, so lobby update passes run when the test calls them. Clients sign in by the real
// handshake and pass over the arrivals and departures of others, which the lobby tests do not look at.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "racing/TestGamemode.h"
#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/ManualClock.h"
#include "testclient/TestClient.h"

namespace vek::server {
class LobbyService;
class ManualClock;
class NetworkService;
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
  LobbyTestServer(const LobbyTestServer&) = delete;
  LobbyTestServer& operator=(const LobbyTestServer&) = delete;

  using Client = ChatTestServer::Client;
  // A connected client, signed in under the name.
  Client Connect(const std::string& name);

  static void Request(Client& client, const std::string& race_id);

  server::LobbyService& Lobbies() const;
  server::NetworkService& Network() const;
  const ServerLogLines& Log() const { return server_.Log(); }
  const HttpBackend& Telemetry() const { return server_.Telemetry(); }
  const GamemodeCalls& Calls() const { return *calls_; }
  ManualClock& Clock() const { return *clock_; }
  std::filesystem::path RaceFolder() const;
  ChatTestServer& Chat() { return server_; }

 private:
  std::shared_ptr<GamemodeCalls> calls_ = std::make_shared<GamemodeCalls>();
  std::shared_ptr<ManualClock> clock_;
  ChatTestServer server_;  // after the clock it runs on
};

}  // namespace vek::test

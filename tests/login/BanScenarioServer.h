#pragma once
// The real server with local accounts, for the ban stories told player by player: each client
// signs in from a loopback address and with a machine id of its own choosing, so the server sees
// homes, cafés and shared machines as real routers and players would show them.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "testclient/TestClient.h"

namespace vek::startup_test {

// The password of every account the server is given.
inline const std::string kScenarioPassword = "pw";

// Makes the account with the account tool, as an owner would: level "0" Regular ... "3" God.
void MakeAccount(const fs::path& db, const std::string& name, const std::string& level);

// A machine id made of one repeated byte.
std::vector<std::uint8_t> Machine(std::uint8_t which);

// The refusal a banned player reads, with the reason of the latest ban.
std::string BannedFor(const std::string& reason);

// A client connected to the real server's game port, once the port is open.
std::unique_ptr<testclient::TestClient> ConnectWhenOpen(std::uint16_t port,
                                                        const testclient::ClientOptions& options);

class BanScenarioServer {
 public:
  using Lines = std::vector<std::string>;
  // The accounts, each a name and its level ("0" Regular ... "3" God), made before the start.
  explicit BanScenarioServer(const std::vector<std::pair<std::string, std::string>>& accounts);
  // Lays out more in the run folder before the start (identity rows thousands of sign-ins left).
  using Prepare = std::function<void(const fs::path& run)>;
  BanScenarioServer(const std::vector<std::pair<std::string, std::string>>& accounts, const Prepare& prepare);
  ~BanScenarioServer();
  BanScenarioServer(const BanScenarioServer&) = delete;
  BanScenarioServer& operator=(const BanScenarioServer&) = delete;

  std::string Log() const;
  // The folder the server runs in, holding its files.
  const fs::path& RunFolder() const { return run_; }
  ServerProcess& Process() { return *process_; }
  // The roles service every sign-in asks between its ban check and joining the game: holding its
  // answers holds a sign-in there.
  test::HttpBackend& Roles() { return roles_; }
  // A client connected from the address, not signed in.
  std::unique_ptr<testclient::TestClient> Connect(const std::string& address);

  // A signed-in client, or none with the refusal in refusal. Its Receive shows other players'
  // arrivals; Next and Answer pass over them.
  std::unique_ptr<testclient::TestClient> SignIn(const std::string& name, const std::string& address,
                                                 const std::vector<std::uint8_t>& machine,
                                                 std::string* refusal = nullptr);
  // The refusal text, or "let in" (the player then leaves again).
  std::string Outcome(const std::string& name, const std::string& address,
                      const std::vector<std::uint8_t>& machine);
  // Closes the client and waits until the server no longer lists the name among its players.
  void Leave(std::unique_ptr<testclient::TestClient>& client, const std::string& name);
  // The command's answer: every chat line before the answer to a marker command sent after it.
  static Lines Answer(testclient::TestClient& client, const std::string& line);
  // The next packet of the type, passing over the others.
  template <class Body>
  static Body Next(testclient::TestClient& client) {
    for (;;) {
      const auto packet = client.Receive();
      if (!packet) throw std::runtime_error("no such packet arrived");
      if (packet->Type() == Body::packet_type) return packet->Decode<Body>();
    }
  }

 private:
  // Whether the server lists the name among its players, as its web API shows them to anyone.
  bool Listed(const std::string& name) const;

  TempFolder root_;
  fs::path run_;
  std::uint16_t port_ = 0;
  std::uint16_t web_port_ = 0;
  test::HttpBackend roles_;
  test::HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

}  // namespace vek::startup_test

#pragma once
// The chat path over real loopback sockets: the server's transport with the chat handlers and the
// services a chat line meets (network, players, commands, chat, telemetry played by a small HTTP
// server on 127.0.0.1, a logger the test reads). Besides "msg" it registers small test commands
// that echo typed values, refuse non-administrators and raise.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/PlayerComponents.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"

namespace vek::server {
class ChatService;
class CommandService;
class NetworkService;
class PlayerService;
class TelemetryService;
}  // namespace vek::server

namespace vek::test {

// A chat line as a client receives it.
struct ReceivedChat {
  std::uint32_t sender_id = 0;
  std::string text;
  friend bool operator==(const ReceivedChat&, const ReceivedChat&) = default;
};

void PrintTo(const ReceivedChat& chat, std::ostream* os);

// The next packet, which must be a chat line. Read from the raw body: the server's own lines may be
// longer than a client is allowed to send.
ReceivedChat ReadChat(testclient::TestClient& client);

class ChatTestServer {
 public:
  ChatTestServer();
  ~ChatTestServer();

  // A connected client; signed in with the components when a name is given.
  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
  };
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options = {});

  // The client sends a chat line.
  static void Say(Client& client, const std::string& text);

  const LogCapture& Log() const { return log_; }
  // The services the connections carry, for tests that build more on them.
  const std::shared_ptr<server::NetworkService>& Network() const { return network_; }
  const std::shared_ptr<server::CommandService>& Commands() const { return commands_; }
  const std::shared_ptr<server::ChatService>& Chat() const { return chat_; }
  const std::shared_ptr<server::PlayerService>& Players() const { return players_; }
  const HttpBackend& Telemetry() const { return telemetry_backend_; }
  testclient::TestServer& Transport() { return *transport_; }

 private:
  LogCapture log_;
  HttpBackend telemetry_backend_;
  std::shared_ptr<server::NetworkService> network_;
  std::shared_ptr<server::CommandService> commands_;
  std::shared_ptr<server::ChatService> chat_;
  std::shared_ptr<server::TelemetryService> telemetry_;
  std::shared_ptr<server::PlayerService> players_;
  std::unique_ptr<testclient::TestServer> transport_;
  std::uint32_t connected_ = 0;
};

}  // namespace vek::test

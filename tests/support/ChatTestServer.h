#pragma once
// The chat path of the whole server (WholeServer): its real handshake signs clients in (anyone, any
// name), the roles and telemetry backends are small HTTP servers on 127.0.0.1 and silence does
// not end a connection. Besides "msg" and the server's own commands it registers small test
// commands that echo typed values, refuse non-administrators and raise.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/CoreServerConfig.h"
#include "support/HttpBackend.h"
#include "support/PlayerComponents.h"
#include "support/TempFolder.h"
#include "support/WholeServer.h"
#include "testclient/TestClient.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {
class ChatService;
class CommandService;
class NetworkService;
class PlayerService;
}  // namespace vek::server

namespace vek::test {

// A chat line as a client receives it.
struct ReceivedChat {
  std::uint32_t sender_id = 0;
  std::string text;
  friend bool operator==(const ReceivedChat&, const ReceivedChat&) = default;
};

void PrintTo(const ReceivedChat& chat, std::ostream* os);

// The next chat line, passing over the other packets a whole server sends (joins, leaves). Read
// from the raw body: the server's own lines may be longer than a client is allowed to send.
ReceivedChat ReadChat(testclient::TestClient& client);

// The server's log lines as "[level] text".
class ServerLogLines {
 public:
  explicit ServerLogLines(const WholeServer& server) : server_(server) {}
  std::vector<std::string> Lines() const { return server_.LogLines(); }
  bool Contains(const std::string& line) const { return server_.LogHasLine(line); }

 private:
  const WholeServer& server_;
};

class ChatTestServer {
 public:
  // prepare may edit the configuration (for example announcement packs) before the server starts.
  using Prepare = std::function<void(server::CoreServerConfig&, const std::filesystem::path& folder)>;
  explicit ChatTestServer(const Prepare& prepare = {}, std::shared_ptr<const server::Clock> clock = nullptr);
  // options reach the whole server as given (its clock among them).
  ChatTestServer(const Prepare& prepare, WholeServerOptions options);
  ~ChatTestServer();
  ChatTestServer(const ChatTestServer&) = delete;
  ChatTestServer& operator=(const ChatTestServer&) = delete;

  // A connected client; signed in by the handshake when a name is given, then given the rights or
  // mutes of options.
  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
  };
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options = {});
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options,
                 const testclient::ClientOptions& client_options);

  // The client sends a chat line.
  static void Say(Client& client, const std::string& text);

  const ServerLogLines& Log() const { return *log_; }
  // The server's services, for tests that look into them.
  std::shared_ptr<server::NetworkService> Network() const;
  std::shared_ptr<server::CommandService> Commands() const;
  std::shared_ptr<server::ChatService> Chat() const;
  std::shared_ptr<server::PlayerService> Players() const;
  const HttpBackend& Telemetry() const { return server_->Telemetry(); }
  HttpBackend& Roles() { return server_->Roles(); }
  // The server's side of a client's connection; null once it is gone.
  std::shared_ptr<rivo::DualConnection> Connection(std::uint32_t id) const;
  WholeServer& Whole() { return *server_; }
  const WholeServer& Whole() const { return *server_; }
  const std::filesystem::path& Folder() const { return server_->Folder(); }

 private:
  // Every test client signs in from 127.0.0.1 with the same hardware id: left in the identity
  // table, those rows would make each player an alt of every other. Tests lay out the identities
  // they need themselves.
  void ForgetIdentity(const std::string& name) const;

  std::unique_ptr<WholeServer> server_;
  std::optional<ServerLogLines> log_;
  std::uint32_t connected_ = 0;
};

}  // namespace vek::test

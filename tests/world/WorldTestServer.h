#pragma once
// The world's requests on the whole server (ChatTestServer over WholeServer), with the
// configuration a test gives (the world, lighting, speed-trap and resources sections) and its
// clock. Clients sign in by the real handshake and pass over the arrivals and departures of
// others, which the world tests do not look at.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/CoreServerConfig.h"
#include "support/ChatTestServer.h"
#include "support/PlayerComponents.h"
#include "testclient/TestClient.h"

namespace vek::server {
class ResourceService;
class SpeedtrapManager;
class TimesyncSystem;
}  // namespace vek::server

namespace vek::test {

class WorldTestServer {
 public:
  // clock is the server's time; the system clock when null.
  explicit WorldTestServer(const server::CoreServerConfig& config = {},
                           std::shared_ptr<const server::Clock> clock = nullptr);
  WorldTestServer(const WorldTestServer&) = delete;
  WorldTestServer& operator=(const WorldTestServer&) = delete;

  using Client = ChatTestServer::Client;
  // A connected client; signed in, with the rights of options, when a name is given.
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options = {});
  // Binds the client's UDP socket to its connection and waits until the server has done so.
  void BindUdp(Client& client);

  const ServerLogLines& Log() const { return server_.Log(); }
  // The errors that ended connections, as the server logged them.
  std::vector<std::string> EndingErrors() const;
  server::SpeedtrapManager& Speedtraps() const;
  server::ResourceService& Resources() const;
  server::TimesyncSystem& Timesync() const;
  ChatTestServer& Chat() { return server_; }

 private:
  ChatTestServer server_;
};

}  // namespace vek::test

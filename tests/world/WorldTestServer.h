#pragma once
// The world's services over real loopback sockets: the server's transport with the world, chat
// and core handlers, a worker pool for the handlers that use SQLite, and the services a world
// request meets (network, commands, chat, speed traps, resources, time of day on the test's
// clock, the configuration) with a logger the test reads. Connections are signed in by hand.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio/thread_pool.hpp>

#include "core/Clock.h"
#include "core/CoreServerConfig.h"
#include "support/LogCapture.h"
#include "support/PlayerComponents.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"

namespace vek::server {
class ChatService;
class CommandService;
class ICoreConfigSource;
class NetworkService;
class ResourceService;
class SpeedtrapManager;
class TimesyncSystem;
}  // namespace vek::server

namespace vek::test {

class WorldTestServer {
 public:
  // clock drives the time of day; the system clock when null.
  explicit WorldTestServer(const server::CoreServerConfig& config = {},
                           std::shared_ptr<const server::Clock> clock = nullptr);
  ~WorldTestServer();
  WorldTestServer(const WorldTestServer&) = delete;
  WorldTestServer& operator=(const WorldTestServer&) = delete;

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
  };
  // A connected client; signed in with the components when a name is given.
  Client Connect(const std::optional<std::string>& name, const PlayerComponents& options = {});
  // Binds the client's UDP socket to its connection and waits until the server has done so.
  void BindUdp(Client& client);

  const LogCapture& Log() const { return log_; }
  server::SpeedtrapManager& Speedtraps() const { return *speedtraps_; }
  server::ResourceService& Resources() const { return *resources_; }
  server::TimesyncSystem& Timesync() const { return *timesync_; }
  testclient::TestServer& Transport() { return *transport_; }

 private:
  LogCapture log_;
  boost::asio::thread_pool workers_{2};
  std::shared_ptr<server::ICoreConfigSource> config_;
  std::shared_ptr<server::NetworkService> network_;
  std::shared_ptr<server::CommandService> commands_;
  std::shared_ptr<server::ChatService> chat_;
  std::shared_ptr<server::SpeedtrapManager> speedtraps_;
  std::shared_ptr<server::ResourceService> resources_;
  std::shared_ptr<server::TimesyncSystem> timesync_;
  std::unique_ptr<testclient::TestServer> transport_;
  std::uint32_t connected_ = 0;
};

}  // namespace vek::test

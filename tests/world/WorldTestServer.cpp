#include "world/WorldTestServer.h"

#include <stdexcept>
#include <utility>

#include "chat/ChatHandlers.h"
#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "core/CoreHandlers.h"
#include "core/ICoreConfigSource.h"
#include "core/NetworkService.h"
#include "core/components/LoggerComponent.h"
#include "support/NetworkTransport.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/ResourceService.h"
#include "world/SpeedtrapManager.h"
#include "world/TimesyncSystem.h"
#include "world/WorldServiceHandlers.h"

namespace vek::test {

namespace {

class FixedConfig final : public server::ICoreConfigSource {
 public:
  explicit FixedConfig(server::CoreServerConfig config) : config_(std::move(config)) {}
  server::CoreServerConfig GetConfig() const override { return config_; }

 private:
  const server::CoreServerConfig config_;
};

}  // namespace

WorldTestServer::WorldTestServer(const server::CoreServerConfig& config,
                                 std::shared_ptr<const server::Clock> clock)
    : config_(std::make_shared<FixedConfig>(config)),
      network_(std::make_shared<server::NetworkService>()),
      commands_(std::make_shared<server::CommandService>()),
      chat_(std::make_shared<server::ChatService>(network_, commands_)),
      speedtraps_(std::make_shared<server::SpeedtrapManager>(config.speedtraps)),
      resources_(std::make_shared<server::ResourceService>(log_.Logger(), config.resources)),
      timesync_(std::make_shared<server::TimesyncSystem>(config.lighting, log_.Logger(), network_, commands_,
                                                         clock ? clock : server::SystemClock::Shared())) {
  auto handlers =
      std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer, workers_.get_executor());
  server::RegisterCoreHandlers(*handlers);
  server::RegisterChatHandlers(*handlers);
  server::RegisterWorldServiceHandlers(*handlers);

  testclient::TestServerOptions options = NetworkTransportOptions(network_, handlers);
  options.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    connection->SetComponent<spdlog::logger>(log_.Logger());
    connection->SetComponent<server::ICoreConfigSource>(config_);
    connection->SetComponent<server::NetworkService>(network_);
    connection->SetComponent<server::CommandService>(commands_);
    connection->SetComponent<server::ChatService>(chat_);
    connection->SetComponent<server::SpeedtrapManager>(speedtraps_);
    connection->SetComponent<server::ResourceService>(resources_);
    connection->SetComponent<server::TimesyncSystem>(timesync_);
  };
  transport_ = std::make_unique<testclient::TestServer>(std::move(options));
}

WorldTestServer::~WorldTestServer() {
  transport_.reset();
  workers_.join();
  timesync_.reset();
}

WorldTestServer::Client WorldTestServer::Connect(const std::optional<std::string>& name,
                                                 const PlayerComponents& options) {
  Client client;
  client.tcp = std::make_unique<testclient::TestClient>(transport_->Address(), transport_->Port());
  // Connections are accepted one after another, so the id is known once this one is listed.
  client.id = ++connected_;
  if (!testclient::TestServer::WaitUntil([&] { return transport_->Connection(client.id) != nullptr; })) {
    throw std::runtime_error("WorldTestServer: the connection was not accepted");
  }
  if (name) GivePlayerComponents(*transport_->Connection(client.id), *name, options);
  return client;
}

void WorldTestServer::BindUdp(Client& client) {
  client.tcp->BindUdp(client.id);
  if (!testclient::TestServer::WaitUntil([&] {
        const auto connection = transport_->Connection(client.id);
        return connection && connection->GetDatagramClient() != nullptr;
      })) {
    throw std::runtime_error("WorldTestServer: the UDP side was not bound");
  }
}

}  // namespace vek::test

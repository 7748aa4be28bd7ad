#include "world/SyncTestServer.h"

#include <stdexcept>

#include "core/CoreHandlers.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "support/NetworkTransport.h"
#include "support/PlayerComponents.h"
#include "support/WaitFor.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/SyncBroadcaster.h"
#include "world/VehicleHandlers.h"
#include "world/VerificationService.h"

namespace vek::test {

namespace {

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;

}  // namespace

SyncTestServer::SyncTestServer(SyncWorldOptions options)
    : options_(options),
      clock_(std::make_shared<server::ManualClock>(kStart)),
      network_(std::make_shared<server::NetworkService>()),
      telemetry_(std::make_shared<server::TelemetryService>(
          server::ApiEndpointConfig{"127.0.0.1", telemetry_backend_.Port(), ""}, log_.Logger())),
      players_(std::make_shared<server::PlayerService>(log_.Logger(), network_, nullptr, telemetry_)) {
  server::VerificationConfig verification;
  verification.verifySyncPackets = options.verify_sync;
  verification.verifyVehicleAttributes = options.verify_attributes;
  verification.fingerprintStorages = {WriteFingerprintPack(folder_.path())};
  verification_ = std::make_shared<server::VerificationService>(verification, log_.Logger(),
                                                                server::RemoteRestrictionSource{});

  auto handlers = std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer);
  server::RegisterVehicleHandlers(*handlers);
  testclient::TestServerOptions transport = NetworkTransportOptions(network_, handlers);
  transport.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    connection->SetComponent<spdlog::logger>(log_.Logger());
    connection->SetComponent<server::NetworkService>(network_);
    connection->SetComponent<server::PlayerService>(players_);
    connection->SetComponent<server::TelemetryService>(telemetry_);
    connection->SetComponent<server::IPlayerTelemetry>(telemetry_);
    connection->SetComponent<server::VerificationService>(verification_);
  };
  transport_ = std::make_unique<testclient::TestServer>(std::move(transport));

  if (options.broadcast_rate > 0) {
    broadcaster_ = std::make_unique<server::SyncBroadcaster>(server::SyncConfig{options.broadcast_rate},
                                                             network_, clock_, log_.Logger());
    // The first pass runs at once, before any player is there.
    if (!WaitFor([&] { return broadcaster_->PassesDone() == 1 && clock_->Sleepers() == 1; })) {
      throw std::runtime_error("SyncTestServer: the broadcaster did not start");
    }
  }
}

SyncTestServer::~SyncTestServer() {
  broadcaster_.reset();
  transport_.reset();
  telemetry_->Stop();
}

SyncTestServer::Client SyncTestServer::Connect(const std::string& name, bool bind_udp,
                                                     testclient::ClientOptions options) {
  Client client;
  client.tcp = std::make_unique<testclient::TestClient>(transport_->Address(), transport_->Port(), options);
  // Connections are accepted one after another, so the id is known once this one is listed.
  client.id = ++connected_;
  if (!WaitFor([&] { return transport_->Connection(client.id) != nullptr; })) {
    throw std::runtime_error("SyncTestServer: the connection was not accepted");
  }
  client.connection = transport_->Connection(client.id);
  GivePlayerComponents(*client.connection, name);
  client.connection->AddComponent<server::components::RoleInfoComponent>();
  client.player = client.connection->GetComponent<server::components::SignedPlayer>();
  if (bind_udp) {
    client.tcp->BindUdp(client.id);
    if (!WaitFor([&] { return client.connection->GetDatagramClient() != nullptr; })) {
      throw std::runtime_error("SyncTestServer: the UDP side was not bound");
    }
  }
  return client;
}

server::Clock::Duration SyncTestServer::Period() const {
  return std::chrono::duration_cast<server::Clock::Duration>(
      std::chrono::nanoseconds(std::chrono::seconds(1)) / options_.broadcast_rate);
}

std::uint64_t SyncTestServer::AdvanceAndSettle(server::Clock::Duration step) {
  const std::uint64_t passes = broadcaster_->PassesDone();
  const std::uint64_t waits = clock_->WaitsBegun();
  clock_->Advance(step);
  // A new wait has begun once the passes that were due have run.
  if (!WaitFor([&] { return clock_->WaitsBegun() > waits && clock_->Sleepers() == 1; })) {
    throw std::runtime_error("SyncTestServer: the broadcaster did not wait again");
  }
  return broadcaster_->PassesDone() - passes;
}

void SyncTestServer::NextPass() {
  if (AdvanceAndSettle(Period()) != 1)
    throw std::runtime_error("SyncTestServer: not exactly one pass ran");
}

}  // namespace vek::test

#include "world/VehicleTestServer.h"

#include <stdexcept>
#include <utility>

#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

namespace {

WholeServerOptions CountingDatagrams(const std::shared_ptr<VehicleTestServer::Datagrams>& datagrams,
                                     std::shared_ptr<const server::Clock> clock) {
  WholeServerOptions options;
  options.clock = std::move(clock);
  options.on_datagram_handled = [datagrams](rivo::DualConnection&) { ++datagrams->dispatched; };
  options.on_datagram_error = [datagrams](const std::exception& error) {
    std::lock_guard lock(datagrams->mutex);
    datagrams->errors.emplace_back(error.what());
  };
  return options;
}

}  // namespace

VehicleTestServer::VehicleTestServer(VehicleWorldOptions options)
    : server_(
          [&](server::CoreServerConfig& config, const std::filesystem::path& folder) {
            config.verification.verifySyncPackets = options.verify_sync;
            config.verification.verifyVehicleAttributes = options.verify_attributes;
            config.verification.fingerprintStorages = {WriteFingerprintPack(folder)};
            if (options.sync_rate > 0) config.sync.syncPacketsPerSecond = options.sync_rate;
          },
          CountingDatagrams(datagrams_, options.clock)) {}

std::vector<std::string> VehicleTestServer::DatagramErrors() const {
  std::lock_guard lock(datagrams_->mutex);
  return datagrams_->errors;
}

VehicleTestServer::Client VehicleTestServer::Connect(const std::string& name, bool bind_udp,
                                                     testclient::ClientOptions options) {
  options.passed_over.push_back(packets::players::PlayerJoined::packet_type);
  options.passed_over.push_back(packets::players::PlayerLeft::packet_type);
  auto signed_in = server_.Connect(name, {}, options);
  Client client;
  client.tcp = std::move(signed_in.tcp);
  client.id = signed_in.id;
  client.connection = server_.Connection(client.id);
  if (!client.connection) throw std::runtime_error("VehicleTestServer: the connection ended at sign-in");
  client.player = client.connection->GetComponent<server::components::SignedPlayer>();
  if (!client.player) throw std::runtime_error("VehicleTestServer: the client was not signed in");
  if (bind_udp) {
    client.tcp->BindUdp(client.id);
    if (!WaitFor([&] { return client.connection->GetDatagramClient() != nullptr; })) {
      throw std::runtime_error("VehicleTestServer: the UDP side was not bound");
    }
  }
  return client;
}

}  // namespace vek::test

/*
 * Sets up a ChatTestServer for vehicle tests. Its setup callback copies the verification switches
 * and sync rate from VehicleWorldOptions and writes a fingerprint pack into the server's folder.
 * The options built by CountingDatagrams fill the shared Datagrams record that DatagramsDispatched
 * and DatagramErrors read. datagrams_ is declared before server_, so it already exists when
 * server_'s constructor receives it.
 */
#include "world/VehicleTestServer.h"

#include <utility>

#include "wire/rivo/DualConnection.h"

namespace vek::test {

namespace {

// Both observers capture the shared_ptr by value, so the record lives as long as any handler that
// holds it. The count is atomic, and the error list is only touched under the mutex.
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
            // A rate of zero or below leaves the configuration's default in place.
            if (options.sync_rate > 0) config.sync.syncPacketsPerSecond = options.sync_rate;
          },
          CountingDatagrams(datagrams_, options.clock)) {}

std::vector<std::string> VehicleTestServer::DatagramErrors() const {
  std::lock_guard lock(datagrams_->mutex);
  return datagrams_->errors;
}

VehicleTestServer::Client VehicleTestServer::Connect(const std::string& name, bool bind_udp,
                                                     testclient::ClientOptions options) {
  Client client = ConnectSignedIn(server_, name, std::move(options));
  if (bind_udp) BindUdp(client);
  return client;
}

}  // namespace vek::test

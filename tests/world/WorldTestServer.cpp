/*
 * Wraps a ChatTestServer for world tests. The setup callback copies the world-related sections of
 * the given configuration into the fixture's own, and Connect signs clients in while they pass
 * over player join and leave packets. BindUdp waits until the server has recorded the datagram
 * side. EndingErrors reads the connection-ending exceptions back out of the server log, and the
 * service accessors reach the whole server's services directly.
 */
#include "world/WorldTestServer.h"

#include <stdexcept>
#include <utility>

#include "server/ServerServices.h"
#include "support/WaitFor.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

namespace {

// The sections a world test sets; the fixture keeps its own files, backends and sign-in rules.
void TakeWorldSections(server::CoreServerConfig& config, const server::CoreServerConfig& given) {
  config.world = given.world;
  config.lighting = given.lighting;
  config.speedtraps = given.speedtraps;
  // Resources are taken only when the test set a root other than the default. Otherwise the
  // fixture's whole resources section stays, including any other resources fields the test
  // changed.
  if (given.resources.resourcesRoot != server::CoreServerConfig{}.resources.resourcesRoot) {
    config.resources = given.resources;
  }
}

}  // namespace

WorldTestServer::WorldTestServer(const server::CoreServerConfig& config,
                                 std::shared_ptr<const server::Clock> clock)
    : server_([&](server::CoreServerConfig& server_config,
                  const std::filesystem::path&) { TakeWorldSections(server_config, config); },
              std::move(clock)) {}

WorldTestServer::Client WorldTestServer::Connect(const std::optional<std::string>& name,
                                                 const PlayerComponents& options) {
  testclient::ClientOptions client_options;
  // These two types are passed over so that a test's next Receive gets the answer it asked for,
  // not another player's arrival or departure.
  client_options.passed_over = {packets::players::PlayerJoined::packet_type,
                                packets::players::PlayerLeft::packet_type};
  return server_.Connect(name, options, client_options);
}

void WorldTestServer::BindUdp(Client& client) {
  client.tcp->BindUdp(client.id);
  // Binding on the client side does not mean the server has seen it yet. Polling until the
  // connection has a datagram client avoids racing the first datagram, and a timeout becomes an
  // exception.
  if (!WaitFor([&] {
        const auto connection = server_.Connection(client.id);
        return connection && connection->GetDatagramClient() != nullptr;
      })) {
    throw std::runtime_error("WorldTestServer: the UDP side was not bound");
  }
}

std::vector<std::string> WorldTestServer::EndingErrors() const {
  // Each log line containing the marker yields the text after it, in log order; lines without the
  // marker are skipped.
  const std::string marker = "disconnected due to an exception: ";
  std::vector<std::string> errors;
  for (const std::string& line : server_.Log().Lines()) {
    const auto at = line.find(marker);
    if (at != std::string::npos) errors.push_back(line.substr(at + marker.size()));
  }
  return errors;
}

server::SpeedtrapManager& WorldTestServer::Speedtraps() const {
  // Dereferences the service pointer; the returned reference is usable while the server lives.
  return *server_.Whole().Services().speedtraps;
}

server::ResourceService& WorldTestServer::Resources() const {
  return *server_.Whole().Services().resources;
}

server::TimesyncSystem& WorldTestServer::Timesync() const {
  return *server_.Whole().Services().timesync;
}

}  // namespace vek::test

/*
 * Builds a chat server over loopback sockets for tests. The constructor creates the shared
 * services once, registers the tests' own commands, and gives every accepted connection the same
 * logger and services as components. Connect opens a client, waits until the transport lists it
 * under the next id, and gives it player components only when a name is passed. Say sends a chat
 * packet, and ReadChat reads the next packet back, refusing anything that is not a complete chat
 * line. The destructor resets the transport before it stops telemetry.
 */
#include "chat/ChatTestServer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <fmt/format.h>

#include "chat/ChatHandlers.h"
#include "chat/ChatService.h"
#include "chat/CommandRights.h"
#include "chat/CommandService.h"
#include "core/CoreHandlers.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/LoggerComponent.h"
#include "http/TelemetryService.h"
#include "support/NetworkTransport.h"
#include "wire/packets/chat.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

// gtest prints a ReceivedChat this way in failure messages, e.g. [1] 'hello'.
void PrintTo(const ReceivedChat& chat, std::ostream* os) {
  *os << "[" << chat.sender_id << "] '" << chat.text << "'";
}

ReceivedChat ReadChat(testclient::TestClient& client) {
  const auto packet = client.Receive();
  // Receive gives nothing when the connection ends or nothing arrives in time; throwing fails the
  // test at the read itself.
  if (!packet) throw std::runtime_error("ReadChat: no packet arrived");
  if (packet->Type() != packets::chat::ChatMessage::packet_type) {
    throw std::runtime_error("ReadChat: got packet type " + std::to_string(packet->header.type));
  }
  // The text ends at the first zero byte; a body without one is refused rather than read to its
  // end.
  const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
  if (end == packet->body.end()) throw std::runtime_error("ReadChat: a chat line without its end byte");
  // The sender id comes from the packet header; the tests expect 0 on the server's own replies.
  return {packet->header.connection_id, std::string(packet->body.begin(), end)};
}

namespace {

// num and amount echo converted values, so tests see how tokens convert; admin-num is wrapped in
// RconOnly; throw and throw-int raise so that the server's failure replies can be seen.
void RegisterTestCommands(server::CommandService& commands) {
  using server::ChatService;
  commands.RegisterCommand<std::int32_t>(
      "num", rivo::RunsOn::Strand, {{"value", "A signed number", false}}, [](rivo::DualConnection& c, const std::int32_t& value) {
        ChatService::SendChatMessage(c, 0, fmt::format(" ! value {}", value));
      });
  commands.RegisterCommand<std::uint32_t>("amount", rivo::RunsOn::Strand, {{"amount", "An unsigned number", false}},
                                          [](rivo::DualConnection& c, const std::uint32_t& amount) {
                                            ChatService::SendChatMessage(c, 0,
                                                                         fmt::format(" ! amount {}", amount));
                                          });
  commands.RegisterCommand<std::int32_t>(
      "admin-num", rivo::RunsOn::Strand, {{"value", "A signed number", false}},
      server::RconOnly([](rivo::DualConnection& c, const std::int32_t& value) {
        ChatService::SendChatMessage(c, 0, fmt::format(" ! admin {}", value));
      }));
  commands.RegisterCommand<>("throw", rivo::RunsOn::Strand, {},
                             [](rivo::DualConnection&) { throw std::runtime_error("the command failed"); });
  // An int is not a std::exception, so it reaches the server's reply for an unknown exception.
  commands.RegisterCommand<>("throw-int", rivo::RunsOn::Strand, {}, [](rivo::DualConnection&) { throw 42; });
}

}  // namespace

// Members are built in declaration order, so log_ and the telemetry backend's port exist before
// the services that take them, and telemetry_ exists before players_.
ChatTestServer::ChatTestServer()
    : network_(std::make_shared<server::NetworkService>()),
      commands_(std::make_shared<server::CommandService>()),
      chat_(std::make_shared<server::ChatService>(network_, commands_)),
      telemetry_(std::make_shared<server::TelemetryService>(
          server::ApiEndpointConfig{"127.0.0.1", telemetry_backend_.Port(), ""}, log_.Logger())),
      players_(std::make_shared<server::PlayerService>(log_.Logger(), network_, nullptr, telemetry_)) {
  RegisterTestCommands(*commands_);
  // Handlers require a signed player, so a chat line from a connection without player components
  // ends it, as the NotSignedIn case shows.
  auto handlers = std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer);
  server::RegisterChatHandlers(*handlers);

  testclient::TestServerOptions options = NetworkTransportOptions(network_, handlers);
  // Runs for every accepted connection and captures this, so the transport must not outlive this
  // object.
  options.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    connection->SetComponent<spdlog::logger>(log_.Logger());
    connection->SetComponent<server::NetworkService>(network_);
    connection->SetComponent<server::PlayerService>(players_);
    connection->SetComponent<server::CommandService>(commands_);
    connection->SetComponent<server::ChatService>(chat_);
    connection->SetComponent<server::TelemetryService>(telemetry_);
  };
  transport_ = std::make_unique<testclient::TestServer>(std::move(options));
}

ChatTestServer::~ChatTestServer() {
  // The transport, whose callback captures this, goes first while the services are still alive;
  // then telemetry stops.
  transport_.reset();
  telemetry_->Stop();
}

ChatTestServer::Client ChatTestServer::Connect(const std::optional<std::string>& name,
                                               const PlayerComponents& options) {
  Client client;
  client.tcp = std::make_unique<testclient::TestClient>(transport_->Address(), transport_->Port());
  // Connections are accepted one after another, so the id is known once this one is listed.
  client.id = ++connected_;
  // If the transport never lists a connection under the expected id, Connect throws instead of
  // returning a client with the wrong id.
  if (!testclient::TestServer::WaitUntil([&] { return transport_->Connection(client.id) != nullptr; })) {
    throw std::runtime_error("ChatTestServer: the connection was not accepted");
  }
  // Without a name the connection stays unsigned; this is how tests get a connection that is not a
  // player.
  if (name) GivePlayerComponents(*transport_->Connection(client.id), *name, options);
  return client;
}

void ChatTestServer::Say(Client& client, const std::string& text) {
  client.tcp->Send(packets::chat::ChatMessage{text});
}

}  // namespace vek::test

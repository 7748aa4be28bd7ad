/*
 * Runs a WholeServer set up for chat tests and signs clients in against it. The constructor forces
 * the roles and telemetry stubs, turns off auth and the silence purge, makes the roles stub answer
 * GETs with 404, then chains the caller's configure and prepare; the test commands are registered
 * once the server is up. Connect opens a connection, expects its id from a local count, waits for
 * the server to accept it, signs in by the handshake, checks the id and the recorded player, then
 * deletes the identity row the sign-in wrote and adds the rights asked for. ReadChat takes chat
 * text from the raw packet body.
 */
#include "support/ChatTestServer.h"

#include <algorithm>
#include <ostream>
#include <stdexcept>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>

#include "chat/ChatService.h"
#include "chat/CommandService.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/chat.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

void PrintTo(const ReceivedChat& chat, std::ostream* os) {
  *os << "[" << chat.sender_id << "] '" << chat.text << "'";
}

ReceivedChat ReadChat(testclient::TestClient& client) {
  // Packets of any other type are dropped; a null receive ends the search with an error.
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) throw std::runtime_error("ReadChat: no chat line arrived");
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    // The text ends at the first zero byte; the sender is the header's connection id.
    const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
    if (end == packet->body.end()) throw std::runtime_error("ReadChat: a chat line without its end byte");
    return {packet->header.connection_id, std::string(packet->body.begin(), end)};
  }
}

namespace {

// Each row gives the command name, who may run it, its strand and its typed arguments; the
// handlers answer only the sender, with sender id 0, so "num -5" comes back as " ! value -5".
server::CommandTable TestCommands() {
  using server::ChatService;
  using server::CommandRow;
  using server::kAdministrators;
  using server::kEveryone;
  constexpr rivo::RunsOn kStrand = rivo::RunsOn::Strand;
  return {
      CommandRow<std::int32_t>("num", kEveryone, kStrand, {{"value", "A signed number", false}},
                               [](rivo::DualConnection& c, const std::int32_t& value) {
                                 ChatService::SendChatMessage(c, 0, fmt::format(" ! value {}", value));
                               }),
      CommandRow<std::uint32_t>("amount", kEveryone, kStrand, {{"amount", "An unsigned number", false}},
                                [](rivo::DualConnection& c, const std::uint32_t& amount) {
                                  ChatService::SendChatMessage(c, 0, fmt::format(" ! amount {}", amount));
                                }),
      CommandRow<std::int32_t>("admin-num", kAdministrators, kStrand, {{"value", "A signed number", false}},
                               [](rivo::DualConnection& c, const std::int32_t& value) {
                                 ChatService::SendChatMessage(c, 0, fmt::format(" ! admin {}", value));
                               }),
      CommandRow<>("throw", kEveryone, kStrand, {},
                   [](rivo::DualConnection&) { throw std::runtime_error("the command failed"); }),
      CommandRow<>("throw-int", kEveryone, kStrand, {}, [](rivo::DualConnection&) { throw 42; }),
  };
}

WholeServerOptions WithClock(std::shared_ptr<const server::Clock> clock) {
  WholeServerOptions options;
  options.clock = std::move(clock);
  return options;
}

}  // namespace

ChatTestServer::ChatTestServer(const Prepare& prepare, std::shared_ptr<const server::Clock> clock)
    : ChatTestServer(prepare, WithClock(std::move(clock))) {}

ChatTestServer::ChatTestServer(const Prepare& prepare, WholeServerOptions options) {
  options.roles_stub = true;
  options.telemetry_stub = true;
  // The caller's own configure is moved into the lambda and runs after these defaults, so it can
  // override them; prepare runs last and also gets the server's folder.
  options.configure = [prepare, also = std::move(options.configure)](server::CoreServerConfig& config,
                                                                     WholeServer& whole) {
    config.auth.enabled = false;
    // Tests wait on events for as long as they need; silence must not end their connections.
    config.purgatory.enabled = false;
    // Every roles request by GET gets 404 with an empty object.
    whole.Roles().AnswerGets(404, "{}");
    if (also) also(config, whole);
    if (prepare) prepare(config, whole.Folder());
  };
  server_ = std::make_unique<WholeServer>("the chat server", std::move(options));
  // Built only now, as it keeps a reference to the server.
  log_.emplace(*server_);
  Commands()->Register(TestCommands());
}

ChatTestServer::~ChatTestServer() = default;

ChatTestServer::Client ChatTestServer::Connect(const std::optional<std::string>& name,
                                               const PlayerComponents& options) {
  return Connect(name, options, {});
}

ChatTestServer::Client ChatTestServer::Connect(const std::optional<std::string>& name,
                                               const PlayerComponents& options,
                                               const testclient::ClientOptions& client_options) {
  Client client;
  client.tcp = server_->Connect(client_options);
  // Connections are numbered as they are accepted, and this fixture makes all of them.
  client.id = ++connected_;
  if (!WaitFor([&] { return Connection(client.id) != nullptr; })) {
    throw std::runtime_error("ChatTestServer: the connection was not accepted");
  }
  // Without a name the client stays connected but not signed in.
  if (!name) return client;
  if (testclient::SignIn(*client.tcp, *name).id != client.id) {
    throw std::runtime_error("ChatTestServer: the connection signed in under another id");
  }
  const auto connection = Connection(client.id);
  if (!connection) throw std::runtime_error("ChatTestServer: the connection ended at sign-in");
  // The server records the player before its answer leaves.
  if (connection->FindComponent<server::components::SignedPlayer>() == nullptr) {
    throw std::runtime_error("ChatTestServer: the signed-in player was not recorded");
  }
  // Only after sign-in, since the sign-in is what writes the row.
  ForgetIdentity(*name);
  // Rights and mutes the test asks for, over what the sign-in gave.
  if (options.rcon || options.mutes) GivePlayerRights(*connection, options);
  return client;
}

void ChatTestServer::ForgetIdentity(const std::string& name) const {
  // Opened read-write without create, so the server must already have made the database in its
  // folder.
  SQLite::Database database((Folder() / "identity.sqlite").string(), SQLite::OPEN_READWRITE);
  // The sign-in's row is the name's newest: tests record the identities they need before.
  SQLite::Statement forget(
      database, "DELETE FROM relationships WHERE id = (SELECT MAX(id) FROM relationships WHERE name = ?)");
  forget.bind(1, name);
  forget.exec();
}

void ChatTestServer::Say(Client& client, const std::string& text) {
  client.tcp->Send(packets::chat::ChatMessage{text});
}

std::shared_ptr<server::NetworkService> ChatTestServer::Network() const {
  return server_->Services().network;
}

std::shared_ptr<server::CommandService> ChatTestServer::Commands() const {
  return server_->Services().commands;
}

std::shared_ptr<server::ChatService> ChatTestServer::Chat() const {
  return server_->Services().chat;
}

std::shared_ptr<server::PlayerService> ChatTestServer::Players() const {
  return server_->Services().players;
}

std::shared_ptr<rivo::DualConnection> ChatTestServer::Connection(std::uint32_t id) const {
  return server_->Connection(id);
}

}  // namespace vek::test

/*
 * Connects a test client to the in-process server over loopback, sends Hello and keeps the
 * connection id from the Welcome that answers it. SignIn sends a sign-in request and returns once
 * another Welcome arrives. A Welcome with a fixed id, broadcast through the server's network
 * service, serves as a sentinel: a client whose next packet is that sentinel was sent nothing in
 * between.
 */
#include "core/LoopbackClient.h"

#include <gtest/gtest.h>

#include "core/InProcessServer.h"
#include "core/NetworkService.h"
#include "wire/Packet.h"

namespace vek::test {

namespace {
// ExpectSentinel tells the sentinel from a real Welcome only by this id.
constexpr std::uint32_t kSentinelId = 0xFFFFFFFF;
}  // namespace

namespace {

// Announcements meant for the players already there may come first.
Welcome AwaitWelcome(testclient::TestClient& client) {
  // Skips packets of any other type; an empty receive ends the wait with an exception.
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) throw std::runtime_error("LoopbackClient: no Welcome arrived");
    if (packet->Type() == Welcome::packet_type) return packet->Decode<Welcome>();
  }
}

}  // namespace

LoopbackClient::LoopbackClient(InProcessServer& server, bool exempt) : tcp("127.0.0.1", server.Port()) {
  tcp.Send(Hello{static_cast<std::uint8_t>(exempt ? 1 : 0)});
  id = AwaitWelcome(tcp).connection_id;
}

void LoopbackClient::SignIn(const std::string& name, const SignInOptions& options) {
  test::SignIn request;
  request.name = name;
  request.has_role = options.has_role ? 1 : 0;
  request.fe_name = options.fe_name;
  request.show_fe_name = options.show_fe_name ? 1 : 0;
  request.color = options.color;
  request.in_lobby = options.in_lobby ? 1 : 0;
  tcp.Send(request);
  // Waits for the answering Welcome but discards it, since the id is already known.
  AwaitWelcome(tcp);
}

std::shared_ptr<rivo::DualConnection> LoopbackClient::ServerSide() const {
  return ServerConnection(id);
}

void InProcessTest::SetUp() {
  server_ = std::make_unique<InProcessServer>();
}

void InProcessTest::TearDown() {
  server_.reset();
}

void BroadcastSentinel(InProcessServer& server) {
  // Only connections listed in the network service receive it.
  server.Network().Broadcast(Packet<Welcome>({kSentinelId}));
}

void ExpectSentinel(testclient::TestClient& client) {
  const auto packet = client.Expect<Welcome>();
  EXPECT_EQ(packet.body.connection_id, kSentinelId);
}

}  // namespace vek::test

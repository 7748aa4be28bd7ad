// The server as built registers the chat handler: a signed-in player's line comes back to every
// player with its id, and is logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "core/InProcessServer.h"
#include "core/LoopbackClient.h"
#include "wire/packets/chat.h"

namespace vek::test {
namespace {

// The next chat line the client receives, passing over anything else the server sends meanwhile.
std::optional<testclient::ReceivedPacket> NextChat(testclient::TestClient& client) {
  for (auto packet = client.Receive(); packet; packet = client.Receive()) {
    if (packet->Type() == packets::chat::ChatMessage::packet_type) return packet;
  }
  return std::nullopt;
}

TEST_F(InProcessTest, ChatLineIsRelayedToEveryPlayerAndLogged) {
  LoopbackClient alice(Server());
  alice.SignIn("alice");
  LoopbackClient bob(Server());
  bob.SignIn("bob");

  alice.tcp.Send(packets::chat::ChatMessage{"hello there"});
  for (LoopbackClient* client : {&alice, &bob}) {
    const auto line = NextChat(client->tcp);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->header.connection_id, alice.id);
    EXPECT_EQ(line->Decode<packets::chat::ChatMessage>().message, "hello there");
  }
  const std::string logged = "[alice@" + std::to_string(alice.id) + "] hello there";
  EXPECT_TRUE(WaitFor([&] { return Server().Log().find(logged) != std::string::npos; }));
}

}  // namespace
}  // namespace vek::test

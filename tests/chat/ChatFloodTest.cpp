// One player flooding chat cannot get the others disconnected: what the server relays for one
// sender is bounded, and the sender hears once that lines were dropped.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/CoreServerConfig.h"
#include "support/WholeServer.h"
#include "support/ZeroWindow.h"
#include "testclient/SignIn.h"
#include "wire/packets/chat.h"

namespace vek::test {
namespace {
namespace chat_flood_test {

// As many lines of a full length as made a slow reader's send queue overflow.
constexpr int kFloodLines = 40'000;
constexpr std::size_t kFloodLineBytes = 480;
constexpr std::string_view kDroppedNotice =
    " ! You are sending messages too fast; the ones over the limit were not delivered.";

WholeServerOptions FloodOptions() {
  WholeServerOptions options;
  options.configure = [](server::CoreServerConfig& config, WholeServer&) {
    config.auth.enabled = false;
    // The readers stay silent on purpose; silence must not end their connections.
    config.purgatory.enabled = false;
  };
  return options;
}

// Reads chat lines until one equals the text; false when the connection ends first.
bool ReadUntilChat(testclient::TestClient& client, const std::string& text) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return false;
    if (packet->Type() == packets::chat::ChatMessage::packet_type &&
        packet->Decode<packets::chat::ChatMessage>().message == text) {
      return true;
    }
  }
}

TEST(ChatFlood, ASlowReaderStaysConnectedWhileAnotherPlayerFloods) {
  WholeServer server("the chat flood server", FloodOptions());
  auto flooder = server.Connect();
  testclient::SignIn(*flooder, "flooder");
  auto victim = server.Connect();
  testclient::SignIn(*victim, "victim");
  auto bystander = server.Connect();
  testclient::SignIn(*bystander, "bystander");

  const std::string line(kFloodLineBytes, 'x');
  for (int i = 0; i < kFloodLines; ++i) flooder->Send(packets::chat::ChatMessage{line});
  // Answered once every line before it has been handled.
  flooder->Send(packets::chat::ChatMessage{"/flood-done"});
  // It did not read while it flooded.
  flooder->SetTimeout(kZeroWindowProbeWait);
  int notices = 0;
  bool flood_handled = false;
  while (const auto packet = flooder->Receive()) {
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    const std::string text = packet->Decode<packets::chat::ChatMessage>().message;
    if (text == kDroppedNotice) ++notices;
    if (text == "Unknown command: /flood-done") {
      flood_handled = true;
      break;
    }
  }
  ASSERT_TRUE(flood_handled) << "the flooder was disconnected";

  // Neither read during the flood.
  victim->SetTimeout(kZeroWindowProbeWait);
  bystander->SetTimeout(kZeroWindowProbeWait);
  bystander->Send(packets::chat::ChatMessage{"still with us?"});
  EXPECT_TRUE(ReadUntilChat(*victim, "still with us?")) << "the victim was disconnected";
  EXPECT_TRUE(ReadUntilChat(*bystander, "still with us?")) << "the bystander was disconnected";
  EXPECT_GE(notices, 1);
  EXPECT_LT(notices, 100) << "a notice per flood spell, not per line";
  EXPECT_TRUE(server.WaitForLogLine("[warning] Chat relay: player 'flooder'@"));
}

}  // namespace chat_flood_test
}  // namespace
}  // namespace vek::test

// Many players, each inside its own relay allowance, cannot get a slow reader disconnected: what
// one address may make the server relay is bounded, and so is what one reader is sent of others'
// chat. The reader here stops reading until the whole flood has been handled, then reads on and
// must still be connected and get a bystander's line. The server's clock moves one second a round,
// once every sender's lines of that round have been handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "chat/CommandService.h"
#include "core/Clock.h"
#include "support/ChatTestServer.h"
#include "support/FloodRounds.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "support/ZeroWindow.h"
#include "wire/packets/chat.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::test {
namespace {
namespace chat_reader_bound_test {

// A full relay allowance of one connection per second: 10 lines of 480 bytes.
constexpr int kLinesPerRound = 10;
constexpr std::size_t kFloodLineBytes = 480;
constexpr std::string_view kReaderNotice =
    " ! Your connection is not keeping up with the chat; some lines were not delivered to you.";
constexpr std::string_view kSenderNotice =
    " ! You are sending messages too fast; the ones over the limit were not delivered.";

struct FloodCase {
  const char* name;
  int senders;
  // /msg to the reader, or public chat.
  bool private_messages;
  // All senders from 127.0.0.1, or each from an address of its own.
  bool one_address;
  // Seconds of flooding: on a server without the bounds they queue some 20 MB for the reader, well
  // past its send-queue bound (8 MiB) and the socket buffers in front of it. A reader that stops
  // reading shows what one reading slower than the flood comes to, without timing either.
  int rounds;
  // Whether the reader's own bound has to act (the sender-side bounds let through more than any
  // reader should queue).
  bool reader_bound_acts;
};

void PrintTo(const FloodCase& flood, std::ostream* os) {
  *os << flood.name;
}

std::string SenderAddress(const FloodCase& flood, int index) {
  if (flood.one_address) return "127.0.0.1";
  return fmt::format("127.0.{}.{}", 1 + index / 200, 10 + index % 200);
}

// The text of a chat line, read from the raw body: the server's own lines may be longer than a
// client is allowed to send.
std::string ChatText(const testclient::ReceivedPacket& packet) {
  const auto end = std::find(packet.body.begin(), packet.body.end(), 0);
  return std::string(packet.body.begin(), end);
}

// Reads chat lines until one is exactly text, counting the reader notices on the way; false when
// the connection ends (or nothing comes in time) first.
bool ReadUntil(testclient::TestClient& client, const std::string& text, int& reader_notices) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return false;
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    const std::string line = ChatText(*packet);
    if (line == kReaderNotice) ++reader_notices;
    if (line == text) return true;
  }
}

class ChatReaderBound : public ::testing::TestWithParam<FloodCase> {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  ChatTestServer server_{{}, clock_};
};

TEST_P(ChatReaderBound, ASlowReaderStaysConnectedAndStillGetsABystandersLine) {
  const FloodCase& flood = GetParam();
  // Every sender ends each round with this command; it is handled after the sender's lines.
  std::atomic<int> rounds_ended{0};
  RegisterRoundEnded(*server_.Commands(), rounds_ended);

  auto reader = server_.Connect("reader", {}, testclient::From("127.0.0.3"));
  auto bystander = server_.Connect("bystander", {}, testclient::From("127.0.0.2"));
  std::vector<ChatTestServer::Client> senders;
  for (int i = 0; i < flood.senders; ++i) {
    senders.push_back(
        server_.Connect(fmt::format("flooder{}", i), {}, testclient::From(SenderAddress(flood, i))));
  }

  const std::string payload(kFloodLineBytes, 'x');
  const std::string line = flood.private_messages ? "/msg reader " + payload : payload;
  for (int round = 0; round < flood.rounds; ++round) {
    for (auto& sender : senders) {
      for (int i = 0; i < kLinesPerRound; ++i) ChatTestServer::Say(sender, line);
      ChatTestServer::Say(sender, std::string(kRoundEndedCommand));
    }
    const int expected = flood.senders * (round + 1);
    ASSERT_TRUE(WaitFor([&] { return rounds_ended.load() == expected; }))
        << "round " << round << ": " << rounds_ended.load() << " of " << expected << " senders handled";
    clock_->Advance(std::chrono::seconds(1));
  }

  const std::string hello = flood.private_messages ? "are you still there?" : "still with us?";
  ChatTestServer::Say(bystander, flood.private_messages ? "/msg reader \"" + hello + "\"" : hello);
  const std::string expected = flood.private_messages
                                   ? "Private message from bystander:\n    " + hello +
                                         "\nYou can reply by typing /msg bystander <YOUR MESSAGE>"
                                   : hello;
  int reader_notices = 0;
  reader.tcp->SetTimeout(kZeroWindowProbeWait);
  const bool got = ReadUntil(*reader.tcp, expected, reader_notices);
  EXPECT_TRUE(got) << "the reader was disconnected, or nothing more came within the client's time-out";
  if (!got) {
    // What the server still holds for the reader and what the bystander was told of its line tell
    // a line never sent from one sent and never read.
    const auto connection = server_.Connection(reader.id);
    ADD_FAILURE() << "bytes still queued for the reader: "
                  << (connection ? connection->GetStreamClient()->QueuedBytes() : 0);
    bystander.tcp->SetTimeout(std::chrono::seconds(5));
    while (const auto packet = bystander.tcp->Receive()) {
      if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
      if (const std::string text = ChatText(*packet); text != payload) {
        ADD_FAILURE() << "the bystander was told: " << text;
      }
    }
  }
  EXPECT_NE(server_.Connection(reader.id), nullptr);
  if (flood.reader_bound_acts) {
    EXPECT_GE(reader_notices, 1);
    EXPECT_LT(reader_notices, flood.rounds) << "a notice now and then, not one per dropped line";
  }
  if (flood.one_address) {
    EXPECT_TRUE(server_.Whole().WaitForLogLine("Chat relay: address 127.0.0.1 sends faster than"));
    // The senders hear of it as of their own allowance.
    int sender_notices = 0;
    for (int rounds_seen = 0; rounds_seen < flood.rounds;) {
      const auto packet = senders.front().tcp->Receive();
      ASSERT_TRUE(packet) << "the first sender was disconnected";
      if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
      const std::string text = ChatText(*packet);
      if (text == kSenderNotice) ++sender_notices;
      if (text == kRoundEnded) ++rounds_seen;
    }
    EXPECT_GE(sender_notices, 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Floods, ChatReaderBound,
    ::testing::Values(FloodCase{"PrivateMessagesFromOneAddress", 100, true, true, 36, false},
                      FloodCase{"PublicChatFromManyAddresses", 25, false, false, 160, true}),
    [](const ::testing::TestParamInfo<FloodCase>& info) { return std::string(info.param.name); });

}  // namespace chat_reader_bound_test
}  // namespace
}  // namespace vek::test

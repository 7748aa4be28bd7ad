// One player spawning or despawning as fast as its socket takes them cannot get a slow reader
// disconnected nor fill the log: what the server relays and logs of a player's vehicle changes is
// held to the relay budget the player's chat has too. The reader here stops reading until the
// whole flood has been handled, then reads on and must still be connected and get a bystander's
// line. The server's clock moves one second a round, once the spammer's changes of that round have
// been handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <memory>
#include <ostream>
#include <string>

#include "chat/CommandService.h"
#include "core/CoreLimits.h"
#include "support/FloodRounds.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "support/ZeroWindow.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"
#include "world/VehicleChanges.h"
#include "world/VehicleTestServer.h"

namespace vek::test {
namespace {
namespace vehicle_spam_test {

// Seconds of flooding: the spawns alone would queue some 25 MB for each reader, well past its
// send-queue bound (8 MiB) and the socket buffers in front of it.
constexpr int kRounds = 25;
// What the log may grow by in a second of the server's clock, however hard one player floods.
constexpr std::size_t kLogBytesPerSecond = 100 * 1024;

struct SpamCase {
  const char* name;
  VehicleChange change;
  int per_round;
  // The line the server logs for each change it lets through.
  std::string logged;
};

void PrintTo(const SpamCase& spam, std::ostream* os) {
  *os << spam.name;
}

// Reads until a chat line is exactly text; false when the connection ends (or nothing comes in
// time) first.
bool ReadUntilChat(testclient::TestClient& client, const std::string& text) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return false;
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
    if (std::string(packet->body.begin(), end) == text) return true;
  }
}

class VehicleSpam : public ::testing::TestWithParam<SpamCase> {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  VehicleTestServer server_{{.clock = clock_}};
};

TEST_P(VehicleSpam, ASlowReaderStaysConnectedAndTheLogStaysSmall) {
  const SpamCase& spam = GetParam();
  // The spammer ends each round with this command; it is handled after the round's changes.
  std::atomic<int> rounds_ended{0};
  RegisterRoundEnded(*server_.Chat().Commands(), rounds_ended);

  auto reader = server_.Connect("reader", false, testclient::From("127.0.0.3"));
  auto bystander = server_.Connect("bystander", false, testclient::From("127.0.0.2"));
  auto spammer = server_.Connect("spammer", false);
  const std::size_t log_before = server_.Chat().Whole().Log().size();

  try {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < spam.per_round; ++i) SendVehicleChange(*spammer.tcp, spam.change, kModelA);
      spammer.tcp->Send(packets::chat::ChatMessage{std::string(kRoundEndedCommand)});
      ASSERT_TRUE(WaitFor([&] { return rounds_ended.load() == round + 1; }))
          << "round " << round << " was not handled";
      clock_->Advance(std::chrono::seconds(1));
    }
  } catch (const std::exception& error) {
    // The spammer, which reads nothing either, is the last to go of a server that relays it all.
    ADD_FAILURE() << "the spammer was disconnected: " << error.what();
  }

  const std::string hello = "still with us?";
  bystander.tcp->Send(packets::chat::ChatMessage{hello});
  reader.tcp->SetTimeout(kZeroWindowProbeWait);
  const bool got = ReadUntilChat(*reader.tcp, hello);
  EXPECT_TRUE(got) << "the reader was disconnected, or nothing more came within the client's time-out";
  if (!got) {
    const auto connection = server_.Chat().Connection(reader.id);
    ADD_FAILURE() << "bytes still queued for the reader: "
                  << (connection ? connection->GetStreamClient()->QueuedBytes() : 0);
  }
  EXPECT_NE(server_.Chat().Connection(reader.id), nullptr);

  const std::string log = server_.Chat().Whole().Log();
  EXPECT_LE(log.size() - log_before, kRounds * kLogBytesPerSecond) << log.substr(log_before, 4096);
  const std::vector<std::string> lines = server_.Log().Lines();
  EXPECT_LE(CountLinesWith(lines, spam.logged), kRounds * server::kVehicleChangesPerSecond);
  // The drops are told to the log now and then, each line naming how many it stands for.
  const std::size_t drop_lines = CountLinesWith(lines, "Vehicle relay: player 'spammer'@");
  EXPECT_GE(drop_lines, 1u);
  EXPECT_LE(drop_lines, kRounds / 10 + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, VehicleSpam,
    ::testing::Values(SpamCase{"Spawns", VehicleChange::Spawn, 2'400, "Player 'spammer' spawned with vmodel"},
                      SpamCase{"Despawns", VehicleChange::Despawn, 4'000, "Player 'spammer' despawned"}),
    [](const ::testing::TestParamInfo<SpamCase>& info) { return std::string(info.param.name); });

}  // namespace vehicle_spam_test
}  // namespace
}  // namespace vek::test

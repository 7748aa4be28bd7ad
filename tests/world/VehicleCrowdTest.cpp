// Many players, each on an address of its own and each changing vehicles as fast as its relay
// allowance lets it, cannot get a slow reader disconnected: no sender's own budget shields the
// reader here, only what one reader is sent of others' relays is bounded, and it is for spawns and
// despawns alike. The reader stops reading until the whole flood has been handled, then reads on
// and must still be connected and get a bystander's line, having missed some of each kind of
// change. The server's clock moves one second a round, once every sender's changes of that round
// have been handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>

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
#include "world/FingerprintPack.h"
#include "world/VehicleChanges.h"
#include "world/VehicleTestServer.h"

namespace vek::test {
namespace {
namespace vehicle_crowd_test {

constexpr int kSenders = 25;

struct CrowdCase {
  const char* name;
  // Each sender's changes in a round, in order: its whole allowance of vehicle changes.
  std::vector<VehicleChange> round;
  // Seconds of flooding: some 6 MB of changes for the reader on a server that relayed them all,
  // past the reader's bound and the socket buffers in front of it.
  int rounds;
};

void PrintTo(const CrowdCase& crowd, std::ostream* os) {
  *os << crowd.name;
}

// What the reader was sent of the crowd's changes, up to the bystander's line.
struct Seen {
  std::size_t spawns = 0;
  std::size_t despawns = 0;
  bool hello = false;
};

Seen ReadUntilChat(testclient::TestClient& client, const std::string& text) {
  Seen seen;
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return seen;
    if (packet->Type() == packets::carsync::PlayerSpawned::packet_type) ++seen.spawns;
    if (packet->Type() == packets::carsync::PlayerDespawned::packet_type) ++seen.despawns;
    if (packet->Type() != packets::chat::ChatMessage::packet_type) continue;
    const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
    if (std::string(packet->body.begin(), end) == text) {
      seen.hello = true;
      return seen;
    }
  }
}

class VehicleCrowd : public ::testing::TestWithParam<CrowdCase> {
 protected:
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  VehicleTestServer server_{{.clock = clock_}};
};

TEST_P(VehicleCrowd, ASlowReaderStaysWithinItsBoundAndMissesSomeOfEachKind) {
  const CrowdCase& crowd = GetParam();
  ASSERT_EQ(crowd.round.size(), server::kVehicleChangesPerSecond);
  std::atomic<int> rounds_ended{0};
  RegisterRoundEnded(*server_.Chat().Commands(), rounds_ended);

  auto reader = server_.Connect("reader", false, testclient::From("127.0.0.3"));
  auto bystander = server_.Connect("bystander", false, testclient::From("127.0.0.2"));
  std::vector<VehicleTestServer::Client> senders;
  for (int i = 0; i < kSenders; ++i) {
    senders.push_back(server_.Connect(fmt::format("crowd{}", i), false,
                                      testclient::From(fmt::format("127.0.4.{}", 10 + i))));
  }

  for (int round = 0; round < crowd.rounds; ++round) {
    for (auto& sender : senders) {
      for (const VehicleChange change : crowd.round) SendVehicleChange(*sender.tcp, change, kModelA);
      sender.tcp->Send(packets::chat::ChatMessage{std::string(kRoundEndedCommand)});
    }
    const int expected = kSenders * (round + 1);
    ASSERT_TRUE(WaitFor([&] { return rounds_ended.load() == expected; }))
        << "round " << round << ": " << rounds_ended.load() << " of " << expected << " senders handled";
    clock_->Advance(std::chrono::seconds(1));
  }
  // Past the hard mark nothing more is queued for the reader: what waits is at most the mark and
  // the one frame that crossed it.
  const auto connection = server_.Chat().Connection(reader.id);
  ASSERT_NE(connection, nullptr) << "the reader was disconnected";
  EXPECT_LE(connection->GetStreamClient()->QueuedBytes(),
            server::kReaderBacklogHard + server::kVehicleChangeBytes + sizeof(std::uint32_t));

  const std::string hello = "still with us?";
  bystander.tcp->Send(packets::chat::ChatMessage{hello});
  reader.tcp->SetTimeout(kZeroWindowProbeWait);
  const Seen seen = ReadUntilChat(*reader.tcp, hello);
  EXPECT_TRUE(seen.hello) << "the reader was disconnected, or nothing more came within the client's time-out";

  // Every change was within its sender's allowance, so each was offered to the reader; the
  // reader's bound held back some of each kind.
  const auto sent = [&](VehicleChange kind) {
    return static_cast<std::size_t>(kSenders * crowd.rounds *
                                    std::count(crowd.round.begin(), crowd.round.end(), kind));
  };
  EXPECT_LT(seen.spawns, sent(VehicleChange::Spawn));
  if (sent(VehicleChange::Despawn) > 0) EXPECT_LT(seen.despawns, sent(VehicleChange::Despawn));
  EXPECT_TRUE(server_.Chat().Whole().WaitForLogLine("Relay: player 'reader'@"));
}

constexpr auto kSpawn = VehicleChange::Spawn;
constexpr auto kDespawn = VehicleChange::Despawn;

INSTANTIATE_TEST_SUITE_P(
    Crowds, VehicleCrowd,
    ::testing::Values(CrowdCase{"Spawns", {kSpawn, kSpawn, kSpawn, kSpawn, kSpawn}, 120},
                      CrowdCase{"SpawnsAndDespawns", {kSpawn, kDespawn, kSpawn, kDespawn, kSpawn}, 200}),
    [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

}  // namespace vehicle_crowd_test
}  // namespace
}  // namespace vek::test

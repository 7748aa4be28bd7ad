// A player's queued career work is bounded, and what moves nothing is not done for a player who
// has gone: a flood of garage packets or commands followed by a disconnect leaves at most the
// bound of backend calls behind.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include <fmt/format.h>
#include <string>

#include "career/CareerCommandSteps.h"
#include "career/CareerTaskPool.h"
#include "career/Delivery.h"
#include "career/OnlineCareerService.h"
#include "support/WaitFor.h"
#include "wire/packets/career.h"

namespace vek::test {
namespace {
namespace career_queue_bound_test {

constexpr std::uint32_t kCid = 7;
constexpr int kFlood = 300;

struct FloodCase {
  std::string name;
  std::function<void(const CommandPlayer&)> send_one;
  std::string route_part;  // what each unit of the flood asks the backend for
};

void PrintTo(const FloodCase& c, std::ostream* os) {
  *os << c.name;
}

std::size_t Count(const FakeCareerBackend& fake, const std::string& part) {
  return CallsTo(fake, part).size();
}

// Sends a chat line and reads until it comes back, or until the server ends the connection (a
// refused garage packet ends it): either way the server has read everything sent before.
void AllHandled(const CommandPlayer& player) {
  player.Type("flood sent");
  while (const auto received = player.client->Receive()) {
    if (received->Type() == PacketType::NotifyDisconnect) return;
    if (received->Type() == PacketType::ChatMessage &&
        std::string(received->Decode<packets::chat::ChatMessage>().message) == "flood sent") {
      return;
    }
  }
}

class CareerFlood : public testing::TestWithParam<FloodCase> {};

TEST_P(CareerFlood, LeavesAtMostTheBoundOfCallsBehindAGonePlayer) {
  const auto& c = GetParam();
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) {
      AddCommandPlayer(store, "driver").cars = {
          {static_cast<std::int32_t>(kCid), "car", std::vector<std::uint8_t>(408)}};
    });
  });
  std::size_t calls_before_flood = 0;
  {
    const auto driver = JoinAs(server, "driver");
    // The sign-in's own reads are not the flood's.
    calls_before_flood = Count(server.Career(), c.route_part);
    // The first unit waits at the backend; everything after it queues behind.
    server.Career().HoldPlayer("driver");
    // The server may end the connection of a flooder before the flood is all sent.
    try {
      for (int i = 0; i < kFlood; ++i) c.send_one(driver);
      AllHandled(driver);
    } catch (const std::exception&) {
    }
  }
  // The flooder has gone; what it left waiting is answered now.
  server.Career().ReleasePlayer("driver");
  // Settling work queued for the same name now runs after whatever was left of the flood.
  std::atomic<bool> after_flood{false};
  career::SettlingWork& settling = *server.Services().career->Settling();
  const auto piece = settling.Begin(std::make_shared<Delivery>("an award to 'driver'"));
  ASSERT_TRUE(server.Services().career->RunTask(
      "driver",
      [&] {
        settling.End(piece);
        after_flood = true;
      },
      career::CareerWork::Moves, {}, piece));
  ASSERT_TRUE(WaitFor([&] { return after_flood.load(); }));
  EXPECT_LE(Count(server.Career(), c.route_part) - calls_before_flood,
            career::kMaxQueuedCareerTasksPerPlayer);
  EXPECT_TRUE(
      server.WaitForLogLine(fmt::format("Player 'driver' has {} career requests waiting; refusing more",
                                        career::kMaxQueuedCareerTasksPerPlayer)))
      << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Career, CareerFlood,
                         testing::Values(FloodCase{"tuning_packets",
                                                   [](const CommandPlayer& p) {
                                                     packets::career::NotifyPerformanceTuningUpdated packet;
                                                     packet.cid = kCid;
                                                     p.client->Send(packet);
                                                   },
                                                   "/cars/career/driver/7/info"},
                                         FloodCase{"blacklist_lines",
                                                   [](const CommandPlayer& p) { p.Type("/bl"); }, "/data/"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace career_queue_bound_test
}  // namespace
}  // namespace vek::test

// The keep-alive tick over a real connection: when it counts as early, and what it does to a
// connection that has not signed in.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "TransportProbe.h"
#include "core/Clock.h"
#include "core/CoreHandlers.h"
#include "core/KeepAliveHandler.h"
#include "core/components/SignedPlayer.h"
#include "support/Bytes.h"
#include "support/ManualClock.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {
namespace keep_alive_handler_test {

using server::components::SignedPlayer;
using testclient::TestClient;
using testclient::TestServer;

using std::chrono::nanoseconds;

// Wall ticks are 100 ns each, as AdvanceTo converts them, so this is one second; 9'500'000 ticks
// in the cases below are 0.95 s.
constexpr std::int64_t kSecond = 10'000'000;

// The server core's handlers, bound to the clock as the server binds them, and the probe's, behind
// the server's own session check.
testclient::TestServerOptions WithClock(std::shared_ptr<const server::Clock> clock) {
  // The handlers sit behind the server's own signed-player gate, as the server's do, and the test
  // server is handed the same table.
  auto handlers = std::make_shared<rivo::HandlerSystem>(server::SignedPlayerGate());
  server::RegisterCoreHandlers(*handlers, server::CoreArea{std::move(clock)});
  RegisterProbeHandler(*handlers);
  testclient::TestServerOptions options;
  options.handlers = std::move(handlers);
  return options;
}

// Moves the clock forward to the wall time `ticks`.
void AdvanceTo(ManualClock& clock, std::int64_t ticks) {
  // Moves the clock by the tick difference times 100 ns: from 0 to kSecond is 1e9 ns. Every case
  // below only moves the clock forward.
  clock.Advance(
      std::chrono::duration_cast<server::Clock::Duration>(nanoseconds((ticks - clock.WallTicks()) * 100)));
}

// One row of the table: the sign-in time, the ticks, and the early count expected after the last
// one.
struct KeepAliveCase {
  std::string name;
  std::int64_t connect_time;
  // The wall time of each tick, in order.
  std::vector<std::int64_t> ticks;
  std::uint32_t early_count;
  // A last keep-alive time stored before the first tick (a clock that went back since); none
  // when zero.
  std::int64_t stored_before = 0;
};

// Lets the test output name a case by its name instead of printing its fields.
void PrintTo(const KeepAliveCase& c, std::ostream* os) {
  *os << c.name;
}

class KeepAliveTable : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAliveTable, CountsEarlyTicksAndStoresTheTime) {
  const KeepAliveCase& c = GetParam();
  const auto clock = std::make_shared<ManualClock>(0);
  TestServer server(WithClock(clock));
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  auto connection = server.Connection(id);
  // The component stands in for a sign-in, so no sign-in packets are needed; connect_time is the
  // player's sign-in time.
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", c.connect_time));
  if (c.stored_before != 0) {
    connection->GetComponent<SignedPlayer>()->UpdateKeepAlive(
        [&](server::components::KeepAliveState& keep_alive) { keep_alive.last_time = c.stored_before; });
  }

  // Each tick is sent only once the clock shows its time. The round trip after it lets the server
  // handle that tick before the clock moves again.
  for (const std::int64_t tick : c.ticks) {
    AdvanceTo(*clock, tick);
    client.Send(packets::core::KeepAliveTick{}, id);
    RoundTrip(client, 1);
  }

  const auto keep_alive = connection->GetComponent<SignedPlayer>()->KeepAlive();
  EXPECT_EQ(keep_alive.early_count, c.early_count);
  // The stored time is the last tick's reading whether that tick was early or not, and even when
  // it went backwards.
  EXPECT_EQ(keep_alive.last_time, c.ticks.back());
  EXPECT_TRUE(server.Exceptions().empty());
}

// Traced from the table: at 1 s, 1.5 s and 2 s, each later tick comes 0.5 s after the one before,
// which is under 0.95 s, so the count is 2. A tick 0.95 s after an early one sets the count back
// to 0. A tick one unit after the stored time 1 s + 1 is a negative difference and counts as
// early.
INSTANTIATE_TEST_SUITE_P(
    KeepAlive, KeepAliveTable,
    ::testing::Values(
        KeepAliveCase{"FirstTickAfterSignInIsNotMeasured", 5 * kSecond, {5 * kSecond + 1}, 0},
        KeepAliveCase{"HalfSecondSpacingCountsEachTick", 0, {kSecond, kSecond * 3 / 2, 2 * kSecond}, 2},
        KeepAliveCase{"TickAfterZeroPointNineFiveSecondsResets",
                      0,
                      {kSecond, kSecond * 3 / 2, kSecond * 3 / 2 + 9'500'000},
                      0},
        KeepAliveCase{"ExactlyNinePointFiveMillionTicksIsNotEarly", 0, {kSecond, kSecond + 9'500'000}, 0},
        KeepAliveCase{"OneTickLessIsEarly", 0, {kSecond, kSecond + 9'499'999}, 1},
        KeepAliveCase{"NegativeDifferenceIsEarly", 0, {kSecond}, 1, kSecond + 1}),
    [](const auto& info) { return info.param.name; });

// Hands out the given wall-clock readings in order; nothing waits on it.
class ScriptedClock final : public server::Clock {
 public:
  // The readings are handed out front first. A read past the last one throws instead of repeating
  // a reading, so an extra read cannot pass unseen.
  explicit ScriptedClock(std::deque<std::int64_t> readings) : readings_(std::move(readings)) {}
  std::int64_t WallTicks() const override {
    std::lock_guard lock(mutex_);
    if (readings_.empty()) throw std::runtime_error("clock read more often than scripted");
    const std::int64_t now = readings_.front();
    readings_.pop_front();
    return now;
  }
  TimePoint Now() const override { return TimePoint{}; }
  bool WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&, TimePoint,
                 const std::function<bool()>& done) const override {
    // Nothing waits: the condition is only checked once.
    return done();
  }
  std::size_t Left() const {
    std::lock_guard lock(mutex_);
    return readings_.size();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::deque<std::int64_t> readings_;
};

// The handler reads the clock twice: once to measure, once for the time it stores; the next tick
// is measured against the stored reading.
TEST(KeepAlive, MeasuredAgainstTheStoredReading) {
  // Traced: the first tick reads 1 s to measure and stores 3 s. The second tick measures 1.95 s
  // against the stored 3 s, a negative difference, so it is early, and it stores 1.95 s.
  const auto clock = std::make_shared<ScriptedClock>(
      std::deque<std::int64_t>{kSecond, 3 * kSecond, kSecond + 9'500'000, kSecond + 9'500'000});
  TestServer server(WithClock(clock));
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  auto connection = server.Connection(id);
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", 0));
  client.Send(packets::core::KeepAliveTick{}, id);
  client.Send(packets::core::KeepAliveTick{}, id);
  RoundTrip(client, 1);
  const auto keep_alive = connection->GetComponent<SignedPlayer>()->KeepAlive();
  EXPECT_EQ(keep_alive.early_count, 1u);
  EXPECT_EQ(keep_alive.last_time, kSecond + 9'500'000);
  // All four readings used means the handler read the clock exactly twice per tick.
  EXPECT_EQ(clock->Left(), 0u);
}

TEST(KeepAlive, ExtraBodyBytesAreIgnored) {
  const auto clock = std::make_shared<ManualClock>(kSecond);
  TestServer server(WithClock(clock));
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  auto connection = server.Connection(id);
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", 0));
  // Twelve bytes past the tick's empty body. The clock never moves here, so a stored kSecond shows
  // the tick was still handled.
  const Bytes extra(12, 0x77);
  Bytes packet = SerializePacket(Packet<packets::core::KeepAliveTick>({}, id));
  packet.insert(packet.end(), extra.begin(), extra.end());
  client.SendFrame(packet);
  RoundTrip(client, 1);
  EXPECT_EQ(connection->GetComponent<SignedPlayer>()->KeepAlive().last_time, kSecond);
}

TEST(KeepAlive, TickBeforeSignInEndsTheConnection) {
  TestServer server(WithClock(std::make_shared<ManualClock>(0)));
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  // With no signed player, looking up the component throws. The server records that as the one
  // exception and closes the connection.
  client.Send(packets::core::KeepAliveTick{}, id);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(server.Exceptions(),
            std::vector<std::string>{
                "Componentable: Component class vek::server::components::SignedPlayer not found"});
  // The closed connection's object must also be freed, not only its socket.
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }));
}

}  // namespace keep_alive_handler_test
}  // namespace
}  // namespace vek::test

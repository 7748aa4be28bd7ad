// The keep-alive tick over a real connection: when it counts as early, and what it does to a
// connection that has not signed in.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include "TransportProbe.h"
#include "core/KeepAliveClock.h"
#include "core/CoreHandlers.h"
#include "core/KeepAliveHandler.h"
#include "core/components/LoggerComponent.h"
#include "core/components/SignedPlayer.h"
#include "support/Bytes.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {

using server::components::SignedPlayer;
using testclient::TestClient;
using testclient::TestServer;

// Hands out the given clock readings in order; the handler reads the clock twice per tick: once
// to measure, once for the time it stores.
class ScriptedClock {
 public:
  explicit ScriptedClock(std::deque<std::int64_t> readings) : readings_(std::move(readings)) {
    server::KeepAliveClock::SetSource([this] {
      std::lock_guard lock(mutex_);
      if (readings_.empty()) throw std::runtime_error("clock read more often than scripted");
      const std::int64_t now = readings_.front();
      readings_.pop_front();
      return now;
    });
  }
  ~ScriptedClock() { server::KeepAliveClock::SetSource(nullptr); }
  std::size_t Left() {
    std::lock_guard lock(mutex_);
    return readings_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::int64_t> readings_;
};

// The server core's handlers and the probe's, behind the server's own session check.
std::shared_ptr<const rivo::HandlerSystem> CoreHandlers() {
  auto handlers = std::make_shared<rivo::HandlerSystem>(&server::RequireSignedPlayer);
  server::RegisterCoreHandlers(*handlers);
  RegisterProbeHandler(*handlers);
  return handlers;
}

testclient::TestServerOptions WithLogger(bool logger = true) {
  testclient::TestServerOptions options;
  options.handlers = CoreHandlers();
  if (logger) {
    options.on_accept = [](const std::shared_ptr<rivo::DualConnection>& connection) {
      connection->SetComponent(
          std::make_shared<spdlog::logger>("test", std::make_shared<spdlog::sinks::null_sink_mt>()));
    };
  }
  return options;
}

struct Tick {
  std::int64_t measured;  // first clock reading
  std::int64_t stored;    // second clock reading
};

struct KeepAliveCase {
  std::string name;
  std::int64_t connect_time;
  std::vector<Tick> ticks;
  std::uint32_t early_count;
};

void PrintTo(const KeepAliveCase& c, std::ostream* os) {
  *os << c.name;
}

class KeepAliveTable : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAliveTable, CountsEarlyTicksAndStoresTheSecondReading) {
  const KeepAliveCase& c = GetParam();
  std::deque<std::int64_t> readings;
  for (const Tick& tick : c.ticks) {
    readings.push_back(tick.measured);
    readings.push_back(tick.stored);
  }
  ScriptedClock clock(readings);
  TestServer server(WithLogger());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  auto connection = server.Connection(id);
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", c.connect_time));

  for (std::size_t i = 0; i < c.ticks.size(); ++i) client.Send(packets::core::KeepAliveTick{}, id);
  RoundTrip(client, 1);

  const auto keep_alive = connection->GetComponent<SignedPlayer>()->KeepAlive();
  EXPECT_EQ(keep_alive.early_count, c.early_count);
  EXPECT_EQ(keep_alive.last_time, c.ticks.back().stored);
  EXPECT_EQ(clock.Left(), 0u);
  EXPECT_TRUE(server.Exceptions().empty());
}

constexpr std::int64_t kSecond = 10'000'000;

INSTANTIATE_TEST_SUITE_P(
    KeepAlive, KeepAliveTable,
    ::testing::Values(
        KeepAliveCase{
            "FirstTickAfterSignInIsNotMeasured", 5 * kSecond, {{5 * kSecond + 1, 5 * kSecond + 2}}, 0},
        KeepAliveCase{"HalfSecondSpacingCountsEachTick",
                      0,
                      {{kSecond, kSecond}, {kSecond * 3 / 2, kSecond * 3 / 2}, {2 * kSecond, 2 * kSecond}},
                      2},
        KeepAliveCase{"TickAfterZeroPointNineFiveSecondsResets",
                      0,
                      {{kSecond, kSecond},
                       {kSecond * 3 / 2, kSecond * 3 / 2},
                       {kSecond * 3 / 2 + 9'500'000, 30 * kSecond}},
                      0},
        KeepAliveCase{"ExactlyNinePointFiveMillionTicksIsNotEarly",
                      0,
                      {{kSecond, kSecond}, {kSecond + 9'500'000, 0}},
                      0},
        KeepAliveCase{"OneTickLessIsEarly", 0, {{kSecond, kSecond}, {kSecond + 9'499'999, 0}}, 1},
        KeepAliveCase{"NegativeDifferenceIsEarly", 0, {{kSecond, kSecond}, {kSecond - 1, 7}}, 1},
        KeepAliveCase{"MeasuredAgainstTheStoredReading",
                      0,
                      {{kSecond, 3 * kSecond}, {kSecond + 9'500'000, kSecond + 9'500'000}},
                      1}),
    [](const auto& info) { return info.param.name; });

TEST(KeepAlive, ExtraBodyBytesAreIgnored) {
  ScriptedClock clock({kSecond, kSecond});
  TestServer server(WithLogger());
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  auto connection = server.Connection(id);
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", 0));
  const Bytes extra(12, 0x77);
  Bytes packet = SerializePacket(Packet<packets::core::KeepAliveTick>({}, id));
  packet.insert(packet.end(), extra.begin(), extra.end());
  client.SendFrame(packet);
  RoundTrip(client, 1);
  EXPECT_EQ(connection->GetComponent<SignedPlayer>()->KeepAlive().last_time, kSecond);
}

struct RefusedCase {
  std::string name;
  bool logger;
  bool signed_in;
  std::string exception;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class KeepAliveRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(KeepAliveRefused, TickWithoutComponentEndsTheConnection) {
  TestServer server(WithLogger(GetParam().logger));
  TestClient client(server.Address(), server.Port());
  const std::uint32_t id = RoundTrip(client);
  if (GetParam().signed_in) server.Connection(id)->AddComponent<SignedPlayer>(SignedPlayer(id, "racer", 0));
  client.Send(packets::core::KeepAliveTick{}, id);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_EQ(server.Exceptions(), std::vector<std::string>{GetParam().exception});
  EXPECT_TRUE(TestServer::WaitUntil([&] { return server.LiveConnectionObjects() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(
    KeepAlive, KeepAliveRefused,
    ::testing::Values(
        RefusedCase{"BeforeSignIn", true, false,
                    "Componentable: Component class vek::server::components::SignedPlayer not found"},
        RefusedCase{"WithoutLogger", false, true, "Componentable: Component class spdlog::logger not found"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vek::test

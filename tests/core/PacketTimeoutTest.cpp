// The packet time-outs (5-second time-out): silence is dropped after more than one and within
// two time-outs, an exempt connection stays, and a failed pass does not end the watchdog - over a
// watchdog of the test's own on a ManualClock. The in-process server's transport shows that TCP
// traffic keeps a connection and UDP keep-alives do not; its clock is the wall clock.
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "TransportProbe.h"
#include "core/Clock.h"
#include "core/ConnectionPurgatory.h"
#include "core/InProcessServer.h"
#include "core/LoopbackClient.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "core/components/PacketTimeoutComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/NetworkTransport.h"
#include "testclient/TestServer.h"
#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {
namespace packet_timeout_test {

using std::chrono::seconds;

// The configured time-out.
constexpr seconds kTimeout{5};
// The server's threads that wait on its clock for a period: the time-out watchdog, the game
// announcements, the lobby updates and the sync broadcast. Grows with each ticking service that
// lands. A thread whose deadline has passed does not count as asleep, so once all of them sleep
// again after an advance, each has run what was due.
constexpr std::size_t kClockedThreads = 4;

void SendUnhandledFrame(testclient::TestClient& client) {
  PacketHeader header;
  header.type = static_cast<std::uint32_t>(kUnhandledType);
  quorvex::write_stream packet;
  packet.write(header);
  client.SendFrame(packet.take());
}

// The in-process server on a clock of the test's own: its watchdog passes run when the test moves
// the clock on, and its transport marks packets with the same clock.
class PacketTimeout : public ::testing::Test {
 protected:
  PacketTimeout() {
    // The first pass has run once the watchdog waits for the next.
    EXPECT_TRUE(WaitFor([&] { return clock_->Sleepers() == kClockedThreads; }));
  }

  // One time-out later, the next pass; returns once it has ended and the watchdog waits again.
  void NextPass() {
    const std::uint64_t begun = clock_->WaitsBegun();
    clock_->Advance(kTimeout);
    ASSERT_TRUE(
        WaitFor([&] { return clock_->WaitsBegun() > begun && clock_->Sleepers() == kClockedThreads; }));
  }

  // 2024-01-01 in 100-ns ticks since 1970.
  static constexpr std::int64_t kStart = 17'040'672'000'000'000;
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  InProcessServer server_{{}, clock_};
};

TEST_F(PacketTimeout, AnyTcpFrameEveryTimeOutKeepsTheConnection) {
  LoopbackClient client(server_, /*exempt=*/false);
  const auto connection = server_.Network().GetConnectionById(client.id);
  ASSERT_TRUE(connection);
  const auto marked_now = [&] {
    const auto timeout = connection->FindComponent<server::components::PacketTimeoutComponent>();
    return timeout && timeout->last_packet_time == clock_->WallTicks();
  };
  for (int pass = 0; pass < 3; ++pass) {
    NextPass();  // silent for exactly one time-out: not too long
    // A frame of a type without a handler marks the connection all the same.
    SendUnhandledFrame(client.tcp);
    ASSERT_TRUE(WaitFor(marked_now));
  }
  NextPass();
  EXPECT_TRUE(server_.Network().GetConnectionById(client.id));
  client.tcp.Send(Hello{0});
  EXPECT_EQ(client.tcp.Expect<Welcome>().body.connection_id, client.id);
}

TEST_F(PacketTimeout, UdpKeepAlivesAloneDoNotKeepTheConnection) {
  LoopbackClient client(server_, /*exempt=*/false);  // the Hello is its last TCP packet
  const auto connection = server_.Network().GetConnectionById(client.id);
  ASSERT_TRUE(connection);
  // The Hello marks its connection once handled, which may be after its answer has left; a pass
  // before the mark would have it carry the pass's later time.
  ASSERT_TRUE(
      WaitFor([&] { return connection->HasComponent<server::components::PacketTimeoutComponent>(); }));
  client.tcp.SendDatagram(Packet<packets::core::KeepAliveTick>({}, client.id));
  // The tick binds the connection's UDP side: it did arrive.
  ASSERT_TRUE(WaitFor([&] { return connection->GetDatagramClient() != nullptr; }));
  NextPass();
  client.tcp.SendDatagram(Packet<packets::core::KeepAliveTick>({}, client.id));
  EXPECT_TRUE(server_.Network().GetConnectionById(client.id)) << "dropped after exactly one time-out";
  NextPass();
  EXPECT_TRUE(client.tcp.WaitClosed());
  EXPECT_FALSE(server_.Network().GetConnectionById(client.id));
}

// Lets the next wall-clock reading fail, once.
class FailingClock final : public server::Clock {
 public:
  explicit FailingClock(std::shared_ptr<ManualClock> inner) : inner_(std::move(inner)) {}
  void FailNextReading() { fail_next_ = true; }
  std::int64_t WallTicks() const override {
    if (fail_next_.exchange(false)) throw std::runtime_error("clock unreadable");
    return inner_->WallTicks();
  }
  TimePoint Now() const override { return inner_->Now(); }
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) const override {
    return inner_->WaitUntil(lock, cv, deadline, done);
  }

 private:
  std::shared_ptr<ManualClock> inner_;
  mutable std::atomic<bool> fail_next_{false};
};

// A watchdog of the test's own over a network and player service of its own, whose connections
// come from a transport server on loopback. The transport does not touch them: the test does, as
// the server's transport would.
class ClockedPurgatory : public ::testing::Test {
 protected:
  ClockedPurgatory() {
    server_ = std::make_unique<testclient::TestServer>(NetworkTransportOptions(network_, ProbeHandlers()));
    network_->AddEndListener(telemetry_);
    network_->AddEndListener(players_);
  }

  ~ClockedPurgatory() override {
    if (purgatory_) purgatory_->Stop();
  }

  struct Client {
    std::unique_ptr<testclient::TestClient> tcp;
    std::uint32_t id = 0;
  };

  // A connection, signed in under name unless empty, touched now.
  Client Connect(const std::string& name, bool exempt = false) {
    Client client{std::make_unique<testclient::TestClient>(server_->Address(), server_->Port())};
    client.id = RoundTrip(*client.tcp);
    const auto connection = server_->Connection(client.id);
    if (!name.empty()) {
      connection->AddComponent<server::components::SignedPlayer>(client.id, name, clock_->WallTicks());
    }
    if (exempt) connection->AddComponent<server::components::DisableTimeoutsComponent>();
    server::ConnectionPurgatory::Touch(*connection, *clock_);
    return client;
  }

  // Starts the watchdog and waits for its first pass to end.
  void Start(std::shared_ptr<const server::Clock> clock = nullptr) {
    server::PurgatoryConfig config;
    config.enabled = true;
    config.timeoutSeconds = static_cast<std::int32_t>(kTimeout.count());
    purgatory_ = std::make_unique<server::ConnectionPurgatory>(config, log_.Logger(), network_, players_,
                                                               clock ? std::move(clock) : clock_);
    ASSERT_TRUE(WaitFor([&] { return clock_->WaitsBegun() == 1 && clock_->Sleepers() == 1; }));
  }

  // One time-out later, the next pass; returns once it has ended.
  void NextPass() {
    const std::uint64_t begun = clock_->WaitsBegun();
    clock_->Advance(kTimeout);
    ASSERT_TRUE(WaitFor([&] { return clock_->WaitsBegun() > begun && clock_->Sleepers() == 1; }));
  }

  bool Listed(const Client& client) const { return network_->GetConnectionById(client.id) != nullptr; }

  // 2024-01-01 in 100-ns ticks since 1970.
  static constexpr std::int64_t kStart = 17'040'672'000'000'000;
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  LogCapture log_;
  HttpBackend telemetry_backend_;
  const std::shared_ptr<server::NetworkService> network_ = std::make_shared<server::NetworkService>();
  const std::shared_ptr<server::TelemetryService> telemetry_ = std::make_shared<server::TelemetryService>(
      server::ApiEndpointConfig{"127.0.0.1", telemetry_backend_.Port(), ""}, log_.Logger(), clock_);
  const std::shared_ptr<server::PlayerService> players_ =
      std::make_shared<server::PlayerService>(log_.Logger(), network_, nullptr, telemetry_, clock_);
  std::unique_ptr<testclient::TestServer> server_;
  std::unique_ptr<server::ConnectionPurgatory> purgatory_;
};

TEST_F(ClockedPurgatory, ASilentPlayerIsDroppedWithTimedOut) {
  Client player = Connect("silent_one");
  Start();
  NextPass();  // exactly one time-out of silence is not too long
  EXPECT_TRUE(Listed(player));
  NextPass();
  EXPECT_FALSE(Listed(player));
  player.tcp->SetTimeout(seconds(30));
  EXPECT_EQ(player.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "Timed out");
  EXPECT_TRUE(player.tcp->WaitClosed());
  EXPECT_TRUE(log_.Contains("[info] Disconnected player 'silent_one': Timed out"));
}

TEST_F(ClockedPurgatory, AnExemptConnectionStaysUntilTheMarkerGoes) {
  Client exempt = Connect("", /*exempt=*/true);
  Client silent = Connect("");
  Start();
  NextPass();
  NextPass();
  EXPECT_FALSE(Listed(silent));
  NextPass();
  EXPECT_TRUE(Listed(exempt));
  // Timed from the last pass that saw the marker.
  server_->Connection(exempt.id)->RemoveComponent<server::components::DisableTimeoutsComponent>();
  NextPass();
  EXPECT_TRUE(Listed(exempt));
  NextPass();
  EXPECT_FALSE(Listed(exempt));
  EXPECT_TRUE(exempt.tcp->WaitClosed());
}

TEST_F(ClockedPurgatory, AFailedPassIsLoggedAndTheNextPassRuns) {
  Client silent = Connect("quiet_one");
  const auto failing = std::make_shared<FailingClock>(clock_);
  Start(failing);
  failing->FailNextReading();
  NextPass();
  EXPECT_TRUE(log_.Contains("[error] vek::ConnectionPurgatory => Time-out pass failed: clock unreadable"));
  EXPECT_TRUE(Listed(silent));
  NextPass();
  EXPECT_FALSE(Listed(silent));
  EXPECT_TRUE(log_.Contains("[info] Disconnected player 'quiet_one': Timed out"));
}

}  // namespace packet_timeout_test
}  // namespace
}  // namespace vek::test

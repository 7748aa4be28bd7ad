// One connection ends once, whichever roads race for it: a time-out pass and a kick at the same
// moment must not log, notify, announce or report the departure twice.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "TransportProbe.h"
#include "core/Clock.h"
#include "core/IBanStore.h"
#include "core/IConnectionEndListener.h"
#include "core/IPlayerTelemetry.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "support/NetworkTransport.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace connection_end_test {

using server::components::SignedPlayer;
using testclient::TestClient;
using testclient::TestServer;

struct NoBans final : server::IBanStore {
  std::int32_t AddBan(BanType, std::string_view, std::string_view, bool, std::int64_t,
                      std::int64_t) override {
    return 0;
  }
  std::vector<server::BanRecord> QueryBans(std::optional<std::string_view>, std::optional<std::string_view>,
                                           std::optional<std::string_view>) override {
    return {};
  }
  std::vector<server::BanRecord> GetActiveBans(std::optional<std::string_view>,
                                               std::optional<std::string_view>,
                                               std::optional<std::string_view>) override {
    return {};
  }
  std::int32_t RemoveBans(BanType, std::string_view, server::BanRemovalMode, std::int64_t,
                          std::int64_t) override {
    return 0;
  }
};

// Counts what every road reports, as the telemetry client and the lobbies would hear it.
struct Reports final : server::IPlayerTelemetry, server::IConnectionEndListener {
  void NotifyPlayerConnected(rivo::DualConnection&) override {}
  void NotifyPlayerDisconnected(rivo::DualConnection&, std::string_view) override { ++disconnected; }
  void NotifyPlayerBanned(rivo::DualConnection&, std::string_view, std::int64_t) override {}
  void NotifyChatMessageSent(rivo::DualConnection&, std::string_view) override {}
  void NotifyPlayerJoinedLobby(rivo::DualConnection&, std::string_view) override {}
  void NotifyPlayerSpawned(rivo::DualConnection&) override {}
  void OnConnectionEnding(rivo::DualConnection& connection, std::string_view reason) override {
    NotifyPlayerDisconnected(connection, reason);
  }
  std::atomic<int> disconnected{0};
};

class ConnectionEnd : public ::testing::Test {
 protected:
  ConnectionEnd() {
    logger_->set_pattern("%v");
    network_->AddEndListener(reports_);
    network_->AddEndListener(players_);
  }
  ~ConnectionEnd() override {
    for (const auto& connection : network_->Connections())
      network_->CloseConnection(connection->ConnectionId());
  }

  // Only once the threads that log have been joined.
  std::size_t LogCount(const std::string& text) {
    const std::string log = log_.str();
    std::size_t n = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  std::ostringstream log_;
  std::shared_ptr<spdlog::logger> logger_ =
      std::make_shared<spdlog::logger>("ends", std::make_shared<spdlog::sinks::ostream_sink_mt>(log_));
  std::shared_ptr<server::NetworkService> network_ = std::make_shared<server::NetworkService>();
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::shared_ptr<server::PlayerService> players_ = std::make_shared<server::PlayerService>(
      logger_, network_, std::make_shared<NoBans>(), reports_, server::SystemClock::Shared());
  TestServer server_{[this] {
    // As the server's own transport: a connection whose packet ends it goes through the one end
    // road, which closes nothing while another road is still announcing the departure.
    return NetworkTransportOptions(network_, ProbeHandlers(), TransportEnd::ThroughNetwork);
  }()};
};

TEST_F(ConnectionEnd, TwoRoadsAtOnceEndAPlayerOnce) {
  constexpr int kRounds = 40;
  TestClient watcher(server_.Address(), server_.Port());
  RoundTrip(watcher);
  int left_seen = 0;
  for (int round = 0; round < kRounds; ++round) {
    TestClient player(server_.Address(), server_.Port());
    const std::uint32_t id = RoundTrip(player);
    const auto connection = network_->GetConnectionById(id);
    ASSERT_TRUE(connection);
    const std::string name = "racer_" + std::to_string(round);
    connection->AddComponent<SignedPlayer>(SignedPlayer(id, name, 0));
    // Counted as announced, as after a sign-in: its departure is announced too.
    connection->GetComponent<SignedPlayer>()->WithJoinBroadcast([](bool& sent) { sent = true; });

    // The time-out pass and a kick, released together.
    std::latch start(2);
    std::thread time_out([&] {
      start.arrive_and_wait();
      players_->DisconnectPlayer(*connection, "Timed out", "");
    });
    std::thread kick([&] {
      start.arrive_and_wait();
      players_->DisconnectPlayer(*connection, "Kicked", "You were kicked");
    });
    time_out.join();
    kick.join();

    // The player is told once (and hears its own departure, as everyone does), then the
    // connection closes.
    int notices = 0;
    int departures = 0;
    std::string seen;
    while (const auto packet = player.Receive()) {
      seen += std::to_string(static_cast<int>(packet->Type())) + ' ';
      notices += packet->Type() == PacketType::NotifyDisconnect ? 1 : 0;
      departures += packet->Type() == PacketType::PlayerLeft ? 1 : 0;
    }
    // What the player got, and the log, tell which road ended it and how.
    const std::string got = name + " got packet types: " + seen + "\n" + log_.str();
    EXPECT_EQ(notices, 1) << got;
    EXPECT_EQ(departures, 1) << got;
    EXPECT_EQ(LogCount("Disconnected player '" + name + "'"), 1u) << name;
    EXPECT_EQ(reports_->disconnected.load(), round + 1) << name;
    const auto left = watcher.Expect<packets::players::PlayerLeft>();
    EXPECT_EQ(left.body.name, name);
    ++left_seen;
  }
  // No departure was announced twice: the watcher has nothing more.
  RoundTrip(watcher, 99);
  EXPECT_EQ(left_seen, kRounds);
}

TEST_F(ConnectionEnd, AConnectionClosedWithoutEndingIsNotAnnouncedLater) {
  TestClient player(server_.Address(), server_.Port());
  const std::uint32_t id = RoundTrip(player);
  const auto connection = network_->GetConnectionById(id);
  connection->AddComponent<SignedPlayer>(SignedPlayer(id, "gone", 0));
  ASSERT_TRUE(network_->CloseConnection(id));
  EXPECT_FALSE(network_->EndConnection(*connection, "TCP disconnection: ec=2"));
  EXPECT_EQ(reports_->disconnected.load(), 0);
}

}  // namespace connection_end_test
}  // namespace
}  // namespace vek::test

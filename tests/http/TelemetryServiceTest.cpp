// The telemetry reports as the backend, a small HTTP server on 127.0.0.1, receives them; a backend
// that never answers does not hold up Stop; a full queue drops its oldest events and says so.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "core/Clock.h"
#include "core/components/RCONComponent.h"
#include "core/components/SignedPlayer.h"
#include "http/TelemetryService.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace telemetry_service_test {

using server::TelemetryService;
using std::chrono::seconds;

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;
// Long enough that a test which waited for them would fail on its own time-out first.
constexpr server::ApiTimeouts kNeverTimeouts{std::chrono::hours(1), std::chrono::hours(1)};

// Builds a connection with id 7 signed in as name at kStart, the point time played is measured
// from; admin adds the RCON component that is_admin reports.
std::shared_ptr<rivo::DualConnection> Player(const std::string& name, bool admin = false) {
  auto connection = std::make_shared<rivo::DualConnection>(7);
  connection->AddComponent<server::components::SignedPlayer>(7, name, kStart);
  if (admin) connection->AddComponent<server::components::RCONComponent>();
  return connection;
}

struct EventCase {
  std::string name;
  // Drives the service; it gets the clock the service reads, so a report may advance it first.
  std::function<void(TelemetryService&, ManualClock&)> report;
  std::string path;
  std::string body;
};

// Lets gtest name a case in its output instead of dumping its bytes.
void PrintTo(const EventCase& c, std::ostream* os) {
  *os << c.name;
}

class TelemetryEvents : public ::testing::TestWithParam<EventCase> {};

// Each report is sent after a report for a connection that has not signed in, which sends nothing:
// the first post is the signed-in one.
TEST_P(TelemetryEvents, ReachTheBackendAtTheirPathAsCompactJson) {
  const EventCase& c = GetParam();
  HttpBackend backend;
  const auto clock = std::make_shared<ManualClock>(kStart);
  // The service reads this same clock, so an Advance inside a report changes the time played it
  // sends.
  TelemetryService telemetry(server::ApiEndpointConfig{"127.0.0.1", backend.Port(), ""}, nullptr, clock);
  rivo::DualConnection stranger(8);
  telemetry.NotifyPlayerConnected(stranger);
  telemetry.NotifyPlayerDisconnected(stranger, "gone");
  telemetry.NotifyPlayerBanned(stranger, "cheating", 1);
  telemetry.NotifyChatMessageSent(stranger, "hello");
  telemetry.NotifyPlayerJoinedLobby(stranger, "race");
  telemetry.NotifyPlayerSpawned(stranger);
  // If any stranger report had posted, front() would hold it and the path check below would fail.
  c.report(telemetry, *clock);
  // Posts go out on the service's own thread, so the test polls until one arrives.
  ASSERT_TRUE(WaitFor([&] { return !backend.Posts().empty(); }));
  const HttpPost post = backend.Posts().front();
  EXPECT_EQ(post.path, c.path);
  EXPECT_EQ(post.body, c.body);
  EXPECT_EQ(post.authorization, "");
  EXPECT_EQ(post.content_type, "application/json");
}

INSTANTIATE_TEST_SUITE_P(
    Telemetry, TelemetryEvents,
    ::testing::Values(
        EventCase{
            "Connected", [](TelemetryService& t, ManualClock&) { t.NotifyPlayerConnected(*Player("racer")); },
            "/api/vek/v1/telemetry/game/server/player_connected", R"({"is_admin":false,"username":"racer"})"},
        EventCase{"ConnectedAdmin",
                  [](TelemetryService& t, ManualClock&) { t.NotifyPlayerConnected(*Player("boss", true)); },
                  "/api/vek/v1/telemetry/game/server/player_connected",
                  R"({"is_admin":true,"username":"boss"})"},
        EventCase{"DisconnectedAfterTheTimePlayedOnTheClock",
                  [](TelemetryService& t, ManualClock& clock) {
                    // 90'500 ms is 90.5 s, sent as 90.5.
                    clock.Advance(std::chrono::milliseconds(90'500));
                    t.NotifyPlayerDisconnected(*Player("racer"), "Timed out");
                  },
                  "/api/vek/v1/telemetry/game/server/player_disconnected",
                  R"({"reason":"Timed out","time_played_seconds":90.5,"username":"racer"})"},
        EventCase{"DisconnectedWithTheFloatWidened",
                  [](TelemetryService& t, ManualClock& clock) {
                    // 1'100'900 µs: the expected 1.100000023841858 is 1.1 held as a float and
                    // widened to double, so the 900 µs below the millisecond do not reach the
                    // body.
                    clock.Advance(std::chrono::microseconds(1'100'900));
                    t.NotifyPlayerDisconnected(*Player("racer"), "Bye");
                  },
                  "/api/vek/v1/telemetry/game/server/player_disconnected",
                  R"({"reason":"Bye","time_played_seconds":1.100000023841858,"username":"racer"})"},
        EventCase{"JoinedLobbyWithTheRaceId",
                  [](TelemetryService& t, ManualClock&) {
                    t.NotifyPlayerJoinedLobby(*Player("racer"), "sprint_harbour");
                  },
                  "/api/vek/v1/telemetry/game/server/player_joined_lobby",
                  R"({"event_id":"sprint_harbour","username":"racer"})"},
        EventCase{
            "SpawnedWithTheCurrentModel",
            [](TelemetryService& t, ManualClock&) {
              const auto player = Player("racer");
              // 0xF1234567 has its top bit set; the body's 4045620583 is that value read as
              // unsigned.
              player->GetComponent<server::components::SignedPlayer>()->SetCurrentVehicle({0xF1234567u, {}});
              t.NotifyPlayerSpawned(*player);
            },
            "/api/vek/v1/telemetry/game/server/player_spawned",
            R"({"model_hash":4045620583,"username":"racer"})"},
        EventCase{"Banned",
                  [](TelemetryService& t, ManualClock&) {
                    t.NotifyPlayerBanned(*Player("racer"), "cheating", 1'700'000'000);
                  },
                  "/api/vek/v1/telemetry/game/server/player_banned",
                  R"({"end_time":1700000000,"reason":"cheating","username":"racer"})"},
        EventCase{"ChatMessageSentWithItsLengthNotItsText",
                  [](TelemetryService& t, ManualClock&) {
                    // With a UTF-8 execution character set this is seven bytes, é taking two,
                    // though only six characters; message_length counts bytes and the text itself
                    // is not sent.
                    t.NotifyChatMessageSent(*Player("racer"), "h\u00e9llo\n");
                  },
                  "/api/vek/v1/telemetry/game/server/chat_message_sent",
                  R"({"author":"racer","message_length":7})"}),
    [](const auto& info) { return info.param.name; });

TEST(Telemetry, StopDoesNotWaitForABackendThatNeverAnswers) {
  HttpBackend backend;
  // The backend keeps each request open without answering, and the hour-long timeouts mean only
  // Stop can end the wait.
  backend.HoldRequests();
  auto telemetry =
      std::make_unique<TelemetryService>(server::ApiEndpointConfig{"127.0.0.1", backend.Port(), ""}, nullptr,
                                         server::SystemClock::Shared(), kNeverTimeouts);
  telemetry->NotifyPlayerConnected(*Player("racer"));
  // Queued behind the held post; it must never be sent.
  telemetry->NotifyPlayerConnected(*Player("second"));
  // The worker is now inside the first post.
  ASSERT_TRUE(WaitFor([&] { return backend.Held() == 1; }));

  // Run on its own thread so that a Stop which hangs shows as a time-out instead of hanging the
  // test.
  auto stopped = std::async(std::launch::async, [&] { telemetry->Stop(); });
  const std::future_status status = stopped.wait_for(seconds(60));
  // Let a Stop that did wait finish, so that a failure ends the test instead of hanging it.
  backend.Release();
  ASSERT_EQ(status, std::future_status::ready) << "Stop waited for the backend";
  // Destroying the service before counting means a post made during teardown would also be
  // counted.
  telemetry.reset();
  // The one post is the held first event, recorded once released.
  EXPECT_EQ(backend.Posts().size(), 1u) << "a queued event was posted after Stop";
}

TEST(Telemetry, AFullQueueDropsItsOldestEventsAndCountsThem) {
  // The queue holds kBound events; ten more than that are sent.
  constexpr std::size_t kBound = server::kMaxQueuedTelemetryEvents;
  constexpr std::size_t kOverflow = 10;
  HttpBackend backend;
  backend.HoldRequests();
  LogCapture log;
  TelemetryService telemetry(server::ApiEndpointConfig{"127.0.0.1", backend.Port(), ""}, log.Logger(),
                             server::SystemClock::Shared(), kNeverTimeouts);
  const auto player = Player("racer");
  // The worker takes the first event and is held in its post; the queue behind it fills.
  telemetry.NotifyPlayerBanned(*player, "first", 0);
  ASSERT_TRUE(WaitFor([&] { return backend.Held() == 1; }));
  // While the worker is held, kBound + 10 bans with end_time 0 upward are queued; the oldest ten,
  // end_time 0 to 9, are dropped.
  for (std::size_t i = 0; i < kBound + kOverflow; ++i) {
    telemetry.NotifyPlayerBanned(*player, "queued", static_cast<std::int64_t>(i));
  }
  backend.Release();
  // The held first post plus the kBound kept; the long wait leaves time to post them one by one.
  ASSERT_TRUE(WaitFor([&] { return backend.Posts().size() == 1 + kBound; }, seconds(120)));
  // Room again once the queue has drained.
  telemetry.NotifyPlayerBanned(*player, "last", 0);
  ASSERT_TRUE(WaitFor([&] { return backend.Posts().size() == 2 + kBound; }));

  const auto posts = backend.Posts();
  for (std::size_t i = 0; i < kBound; ++i) {
    // posts[1 + i] carries end_time i + 10: the first kept event has end_time 10, the last kBound
    // + 9.
    EXPECT_EQ(posts[1 + i].body, R"({"end_time":)" + std::to_string(i + kOverflow) +
                                     R"(,"reason":"queued","username":"racer"})");
  }
  EXPECT_EQ(posts.back().body, R"({"end_time":0,"reason":"last","username":"racer"})");
  // The 10 in the warning is kOverflow, the number of dropped events.
  EXPECT_TRUE(
      log.Contains("[warning] vek::TelemetryService => Dropped the 10 oldest telemetry events: the "
                   "telemetry host does not take them as fast as they come"));
}

}  // namespace telemetry_service_test
}  // namespace
}  // namespace vek::test

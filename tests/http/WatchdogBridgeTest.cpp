// The keep-alive as a backend, a small HTTP server on 127.0.0.1, receives it: at once and then
// every period on the server's clock, with the server's id and secret encoded; Stop does not wait
// for a backend that never answers.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "core/Clock.h"
#include "http/WatchdogBridge.h"
#include "support/HttpBackend.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace watchdog_bridge_test {

using std::chrono::seconds;

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;
constexpr seconds kPeriod{60};

TEST(WatchdogBridge, NotifiesAtEachPeriodWithTheIdAndSecretEncoded) {
  HttpBackend backend;
  const auto clock = std::make_shared<ManualClock>(kStart);
  watchdog::WatchdogBridge bridge(
      server::WatchdogEndpointConfig{{"127.0.0.1", backend.Port(), ""}, "server 1/a", "s&e?c=r#t%"});
  bridge.Start(kPeriod, clock, nullptr);
  ASSERT_TRUE(WaitFor([&] { return backend.Posts().size() == 1; })) << "the first notice goes at once";
  for (std::size_t notices = 2; notices <= 3; ++notices) {
    ASSERT_TRUE(WaitFor([&] { return clock->Sleepers() == 1; }));
    clock->Advance(kPeriod);
    ASSERT_TRUE(WaitFor([&] { return backend.Posts().size() == notices; }));
  }
  for (const HttpPost& post : backend.Posts()) {
    EXPECT_EQ(post.target,
              "/api/vek/v1/watchdog/server%201%2Fa/notify_keep_alive?secret=s%26e%3Fc%3Dr%23t%25");
    EXPECT_EQ(post.body, "");
    EXPECT_EQ(post.content_type, "");
    EXPECT_EQ(post.authorization, "");
  }
}

TEST(WatchdogBridge, StopDoesNotWaitForABackendThatNeverAnswers) {
  HttpBackend backend;
  backend.HoldRequests();
  const server::ApiTimeouts never{std::chrono::hours(1), std::chrono::hours(1)};
  watchdog::WatchdogBridge bridge(
      server::WatchdogEndpointConfig{{"127.0.0.1", backend.Port(), ""}, "id", "secret"}, never);
  bridge.Start(kPeriod, server::SystemClock::Shared(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return backend.Held() == 1; }));

  auto stopped = std::async(std::launch::async, [&] { bridge.Stop(); });
  const std::future_status status = stopped.wait_for(seconds(60));
  backend.Release();
  ASSERT_EQ(status, std::future_status::ready) << "Stop waited for the backend";
}

}  // namespace watchdog_bridge_test
}  // namespace
}  // namespace vek::test

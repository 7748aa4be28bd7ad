// The service-thread helper over a ManualClock: ticks run when their period has passed on the
// clock, posted work runs, failures are logged and the thread goes on, and Stop is prompt.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>

#include "core/Clock.h"
#include "core/InProcessServer.h"
#include "core/ServiceThread.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"

namespace vek::test {
namespace {
namespace service_thread_test {

using server::ServiceThread;
using std::chrono::seconds;

constexpr seconds kPeriod{5};

// The thread has run `count` ticks and waits for the next: a wait ends before a tick starts, so
// a waiter seen after the count-th tick is the wait that follows it.
bool AwaitTicksThenWait(const ManualClock& clock, const std::atomic<int>& ticks, int count) {
  return WaitFor([&] { return ticks == count && clock.Sleepers() == 1; });
}

TEST(ServiceThread, TicksAtOnceThenWhenThePeriodHasPassedOnTheClock) {
  const auto clock = std::make_shared<ManualClock>(0);
  std::atomic<int> ticks{0};
  std::atomic<std::int64_t> last_tick_time{-1};
  ServiceThread thread("test", clock, nullptr);
  thread.Every(kPeriod, [&](const server::Clock& now) {
    last_tick_time = now.WallTicks();
    ++ticks;
  });
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 1));
  EXPECT_EQ(last_tick_time, 0);

  // Short of the period: the thread wakes, finds nothing due and waits on.
  clock->Advance(kPeriod - seconds(1));
  clock->Advance(seconds(1) - std::chrono::nanoseconds(1));
  clock->Advance(std::chrono::nanoseconds(1));
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 2));
  EXPECT_EQ(last_tick_time, 5 * server::kTicksPerSecond);
}

TEST(ServiceThread, TheNextPeriodCountsFromTheEndOfTheTick) {
  const auto clock = std::make_shared<ManualClock>(0);
  std::atomic<int> ticks{0};
  std::atomic<server::Clock::Duration> second_tick{};
  ServiceThread thread("test", clock, nullptr);
  // The first tick takes two seconds of the clock.
  thread.Every(kPeriod, [&](const server::Clock& now) {
    if (++ticks == 1) {
      clock->Advance(seconds(2));
    } else {
      second_tick = now.Now().time_since_epoch();
    }
  });
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 1));
  clock->Advance(kPeriod - seconds(2));  // a period after the tick began, not after it ended
  clock->Advance(seconds(2) - std::chrono::nanoseconds(1));
  clock->Advance(std::chrono::nanoseconds(1));
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 2));
  EXPECT_EQ(second_tick.load(), kPeriod + seconds(2));
}

TEST(ServiceThread, PostedWorkRunsOnTheThreadInOrder) {
  const auto clock = std::make_shared<ManualClock>(0);
  ServiceThread thread("test", clock, nullptr);
  std::promise<std::vector<int>> done;
  auto order = std::make_shared<std::vector<int>>();
  for (int i = 0; i < 3; ++i) thread.Post([order, i] { order->push_back(i); });
  thread.Post([&, order] { done.set_value(*order); });
  auto future = done.get_future();
  ASSERT_EQ(future.wait_for(seconds(30)), std::future_status::ready);
  EXPECT_EQ(future.get(), (std::vector<int>{0, 1, 2}));
}

TEST(ServiceThread, AFailureIsLoggedWithTheNameAndTheThreadGoesOn) {
  const auto clock = std::make_shared<ManualClock>(0);
  LogCapture log;
  std::atomic<int> ticks{0};
  ServiceThread thread("vek::Test", clock, log.Logger());
  thread.Every(
      kPeriod,
      [&](const server::Clock&) {
        if (++ticks == 1) throw std::runtime_error("boom");
        throw 7;
      },
      "Test pass");
  thread.Post([] { throw std::logic_error("posted boom"); });
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 1));
  clock->Advance(kPeriod);
  ASSERT_TRUE(AwaitTicksThenWait(*clock, ticks, 2));
  EXPECT_TRUE(log.Contains("[error] vek::Test => Test pass failed: boom"));
  EXPECT_TRUE(log.Contains("[error] vek::Test => Test pass failed"));
  EXPECT_TRUE(log.Contains("[error] vek::Test => Posted task failed: posted boom"));
}

// Each thread counts its own waits for a due time, so a test tells one thread's runs apart from
// those of other threads sleeping on the same clock: its count grows once it has run what became
// due and waits again, and not while the clock moves short of its next run.
TEST(ServiceThread, ItsOwnWaitsShowItsDueRunsHaveRunWhateverOthersWaitOnTheClock) {
  const auto clock = std::make_shared<ManualClock>(0);
  std::atomic<int> fast_ticks{0};
  std::atomic<int> slow_ticks{0};
  ServiceThread fast("fast", clock, nullptr);
  ServiceThread slow("slow", clock, nullptr);
  fast.Every(kPeriod, [&](const server::Clock&) { ++fast_ticks; });
  slow.Every(3 * kPeriod, [&](const server::Clock&) { ++slow_ticks; });
  ASSERT_TRUE(WaitFor([&] { return fast.TimedWaitsBegun() == 1 && slow.TimedWaitsBegun() == 1; }));
  EXPECT_EQ(fast_ticks, 1);
  EXPECT_EQ(slow_ticks, 1);

  clock->Advance(kPeriod);
  ASSERT_TRUE(WaitFor([&] { return fast.TimedWaitsBegun() == 2; }));
  EXPECT_EQ(fast_ticks, 2);
  EXPECT_EQ(slow.TimedWaitsBegun(), 1u);

  clock->Advance(2 * kPeriod);
  ASSERT_TRUE(WaitFor([&] { return fast.TimedWaitsBegun() == 3 && slow.TimedWaitsBegun() == 2; }));
  EXPECT_EQ(fast_ticks, 3);
  EXPECT_EQ(slow_ticks, 2);
}

// Stop wakes a wait of an hour on the wall clock; it returns when the thread has ended.
TEST(ServiceThread, StopEndsALongWaitAndIsIdempotent) {
  auto thread = std::make_unique<ServiceThread>("test", server::SystemClock::Shared(), nullptr);
  std::atomic<int> ticks{0};
  thread->Every(std::chrono::hours(1), [&](const server::Clock&) { ++ticks; });
  ASSERT_TRUE(WaitFor([&] { return ticks == 1; }));
  auto stopped = std::async(std::launch::async, [&] {
    thread->Stop();
    thread->Stop();
  });
  ASSERT_EQ(stopped.wait_for(seconds(30)), std::future_status::ready);
  thread.reset();
  EXPECT_EQ(ticks, 1);
}

TEST(ServiceThread, StopFromTheThreadItselfEndsIt) {
  const auto clock = std::make_shared<ManualClock>(0);
  std::atomic<int> ran{0};
  {
    ServiceThread thread("test", clock, nullptr);
    std::promise<void> stopped;
    thread.Post([&] {
      thread.Stop();
      stopped.set_value();
    });
    thread.Post([&] { ++ran; });  // may come too late to be queued; never runs after the Stop
    ASSERT_EQ(stopped.get_future().wait_for(seconds(30)), std::future_status::ready);
    thread.Post([&] { ++ran; });
  }
  EXPECT_EQ(ran, 0);
}

}  // namespace service_thread_test
}  // namespace
}  // namespace vek::test

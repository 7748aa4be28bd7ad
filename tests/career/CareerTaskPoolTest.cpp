// The career task pool: per-player order, other players alongside, and a prompt stop.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "career/CareerServiceFixture.h"
#include "career/CareerTaskPool.h"
#include "career/ProgressionDocument.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace career_task_pool_test {

using career::CareerTaskPool;

TEST(CareerTaskPool, StopDropsQueuedTasksAndLetsTheRunningOneFinish) {
  CareerTaskPool pool;
  std::promise<void> release;
  std::atomic<bool> running{false}, first_done{false}, later_ran{false};
  pool.Post("p", [&, gate = release.get_future().share()] {
    running = true;
    gate.wait();
    first_done = true;
  });
  pool.Post("p", [&] { later_ran = true; });
  ASSERT_TRUE(WaitFor([&] { return running.load(); }));
  auto stopping = std::async(std::launch::async, [&] { pool.Stop(); });
  // Once the pool refuses new work it has stopped taking the queued tasks.
  ASSERT_TRUE(WaitFor([&] { return pool.Post("q", [] {}) == career::Posted::Stopped; }));
  release.set_value();
  stopping.get();
  EXPECT_TRUE(first_done);
  EXPECT_FALSE(later_ran);
}

using career::CareerWork;
using career::Posted;

// Money already moved is settled even while the server stops: the refund and the payee's award
// queued before the stop, and those the running work queues during it.
TEST(CareerTaskPool, StopStillRunsTheWorkThatSettlesMoney) {
  CareerTaskPool pool;
  std::promise<void> release;
  std::atomic<bool> running{false}, settled_before{false}, settled_during{false}, plain_ran{false},
      moving_ran{false};
  pool.Post("p", [&, gate = release.get_future().share()] {
    running = true;
    gate.wait();
  });
  pool.PostSettling("p", [&] { settled_before = true; }, {});
  pool.Post(
      "p", [&] { plain_ran = true; }, CareerWork::Plain);
  pool.Post(
      "p", [&] { moving_ran = true; }, CareerWork::Moves);
  ASSERT_TRUE(WaitFor([&] { return running.load(); }));
  auto stopping = std::async(std::launch::async, [&] { pool.Stop(); });
  ASSERT_TRUE(WaitFor([&] { return pool.Post("q", [] {}) == Posted::Stopped; }));
  EXPECT_EQ(pool.PostSettling("payee", [&] { settled_during = true; }, {}), Posted::Queued);
  release.set_value();
  stopping.get();
  EXPECT_TRUE(settled_before);
  EXPECT_TRUE(settled_during);
  EXPECT_FALSE(plain_ran);
  EXPECT_FALSE(moving_ran);
}

// A payee's awards queued behind one held at the backend: once the stop's time for settling has
// run out, the held one is cut (here: released by the hook) and the others are skipped and
// counted, those it queues as it ends included, rather than each waiting its own call's deadline.
TEST(CareerTaskPool, SettlingWorkLeftWhenTheStopsTimeRunsOutIsCutSkippedAndCounted) {
  constexpr int kQueuedBehind = 3;
  CareerTaskPool pool;
  std::promise<void> cut;
  std::atomic<bool> running{false}, held_ended{false};
  std::atomic<int> later_ran{0}, overruns{0};
  pool.PostSettling("payee",
                    [&, gate = cut.get_future().share()] {
                      running = true;
                      gate.wait();
                      held_ended = true;
                      // A failed award queues the refund, which is settling work too.
                      pool.PostSettling("payer", [&] { ++later_ran; }, {});
                    },
                    {});
  for (int i = 0; i < kQueuedBehind; ++i) pool.PostSettling("payee", [&] { ++later_ran; }, {});
  ASSERT_TRUE(WaitFor([&] { return running.load(); }));
  const std::size_t skipped = pool.Stop(std::chrono::seconds(0), [&] {
    ++overruns;
    cut.set_value();
  });
  EXPECT_EQ(overruns, 1);
  EXPECT_TRUE(held_ended);
  EXPECT_EQ(later_ran, 0);
  EXPECT_EQ(skipped, std::size_t(kQueuedBehind + 1));
}

// What the stop leaves unsettled is named by the work itself: a settling task skipped once the time
// for settling has run out, and one posted after the stop has ended, each have their unsettled
// call made instead; a task that runs, or one that settles nothing, has none.
TEST(CareerTaskPool, SettlingWorkTheStopLeavesUndoneIsNamedByItsOwnCall) {
  CareerTaskPool pool;
  std::promise<void> cut;
  std::atomic<bool> running{false};
  std::mutex mutex;
  std::vector<std::string> unsettled;
  const auto name = [&](std::string what) {
    return [&, what] {
      std::lock_guard lock(mutex);
      unsettled.push_back(what);
    };
  };
  pool.PostSettling(
      "racer",
      [&, gate = cut.get_future().share()] {
        running = true;
        gate.wait();
      },
      name("held award"));
  pool.PostSettling(
      "racer", [] {}, name("count behind it"));
  pool.Post(
      "racer", [] {}, CareerWork::Moves);
  ASSERT_TRUE(WaitFor([&] { return running.load(); }));
  EXPECT_EQ(pool.Stop(std::chrono::seconds(0), [&] { cut.set_value(); }), 1u);
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(unsettled, std::vector<std::string>{"count behind it"});
  }
  std::atomic<bool> ran_after{false};
  EXPECT_EQ(pool.PostSettling(
                "racer", [&] { ran_after = true; }, name("finished after the stop")),
            Posted::Stopped);
  std::lock_guard lock(mutex);
  EXPECT_EQ(unsettled, (std::vector<std::string>{"count behind it", "finished after the stop"}));
  EXPECT_FALSE(ran_after);
}

TEST(CareerTaskPool, APlayersQueueHoldsAtMostTheBoundButNeverRefusesSettling) {
  CareerTaskPool pool;
  std::promise<void> release;
  std::atomic<int> ran{0};
  pool.Post("p", [gate = release.get_future().share()] { gate.wait(); });
  for (std::size_t i = 1; i < career::kMaxQueuedCareerTasksPerPlayer; ++i) {
    ASSERT_EQ(pool.Post("p", [&] { ++ran; }), Posted::Queued);
  }
  EXPECT_EQ(pool.Post(
                "p", [&] { ++ran; }, CareerWork::Plain),
            Posted::Full);
  EXPECT_EQ(pool.Post("p", [&] { ++ran; }), Posted::StillFull);
  EXPECT_EQ(pool.PostSettling("p", [&] { ++ran; }, {}), Posted::Queued);
  EXPECT_EQ(pool.Post("other", [&] { ++ran; }), Posted::Queued);
  release.set_value();
  const int expected = static_cast<int>(career::kMaxQueuedCareerTasksPerPlayer) + 1;
  ASSERT_TRUE(WaitFor([&] { return ran.load() == expected; })) << ran.load();
  EXPECT_EQ(pool.Post("p", [] {}), Posted::Queued);
}

TEST(CareerTaskPool, WorkThatMovesNothingIsSkippedOnceItsPlayerHasGone) {
  CareerTaskPool pool;
  std::promise<void> release;
  std::atomic<bool> plain_ran{false}, moving_ran{false}, wanted_ran{false};
  pool.Post("p", [gate = release.get_future().share()] { gate.wait(); });
  pool.Post(
      "p", [&] { plain_ran = true; }, CareerWork::Plain, [] { return false; });
  pool.Post(
      "p", [&] { moving_ran = true; }, CareerWork::Moves, [] { return false; });
  pool.Post(
      "p", [&] { wanted_ran = true; }, CareerWork::Plain, [] { return true; });
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return wanted_ran.load(); }));
  EXPECT_TRUE(moving_ran);
  EXPECT_FALSE(plain_ran);
}

TEST(CareerTaskPool, OnePlayersTasksRunInOrderWhileAnotherPlayersRun) {
  CareerTaskPool pool;
  std::promise<void> release;
  std::atomic<int> order{0};
  std::atomic<int> second_saw{-1};
  std::atomic<bool> other_ran{false};
  pool.Post("p", [&, gate = release.get_future().share()] {
    gate.wait();
    order = 1;
  });
  pool.Post("p", [&] { second_saw = order.load(); });
  pool.Post("other", [&] { other_ran = true; });
  EXPECT_TRUE(WaitFor([&] { return other_ran.load(); })) << "a held player does not hold the others";
  release.set_value();
  ASSERT_TRUE(WaitFor([&] { return second_saw.load() != -1; }));
  EXPECT_EQ(second_saw, 1);
}

TEST(CareerService, AnOperationStartedInACallbackRunsAfterIt) {
  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) { store.AddPlayer("p"); });
  std::atomic<bool> outer_returned{false};
  std::atomic<bool> inner_saw_outer_returned{false};
  Outcome<career::ServiceResponse<career::PlayerCoreProfileData>> inner;
  f.Service().GetPlayerProfileDataAsync("p", [&](const auto&) {
    f.Service().GetPlayerProfileDataAsync("p", [&, done = inner.Callback()](const auto& response) {
      inner_saw_outer_returned = outer_returned.load();
      done(response);
    });
    outer_returned = true;
  });
  ASSERT_TRUE(inner.Arrived());
  EXPECT_TRUE(inner_saw_outer_returned);
}

TEST(CareerService, AnExceptionInTheTaskReachesTheCallbackAsAFailure) {
  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) {
    store.AddPlayer("p").data[std::string(career::kProgressionDataKey)] = "{not json";
  });
  Outcome<career::ServiceResponse<career::RaceCompletion>> outcome;
  f.Service().NotifyPlayerCompletedRaceAsync("p", true, outcome.Callback());
  ASSERT_TRUE(outcome.Arrived());
  EXPECT_TRUE(outcome.future.get().failed);
  const auto lines = f.Log().Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.rfind("[error] OnlineCareerService::NotifyPlayerCompletedRaceAsync => Caught exception: ",
                      0) == 0;
  })) << testing::PrintToString(lines);
}

}  // namespace career_task_pool_test
}  // namespace
}  // namespace vek::test

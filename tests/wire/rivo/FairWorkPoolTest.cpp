// The worker pool shared between peer addresses: a light address is served next however many
// heavy ones wait, one address's queue is bounded, and the shutdown drops what has not started.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>

#include "support/LogCapture.h"
#include "wire/rivo/FairWorkPool.h"

namespace vek::test {
namespace {
namespace fair_work_pool_test {

using boost::asio::ip::address;
using boost::asio::ip::make_address_v4;

constexpr std::size_t kWorkers = 4;
// What the pool lets one address run at once: half its workers.
constexpr std::size_t kSharePerAddress = kWorkers / 2;
constexpr std::uint32_t kCrowdAddresses = 128;
constexpr int kTasksPerCrowdAddress = 8;
constexpr std::chrono::seconds kWait{30};

address Address(std::uint32_t n) {
  return make_address_v4(0x0A000000u + n);  // 10.x.y.z, made up
}

// Tasks that record their start and then wait for a permit, like sign-ins on a stalled backend.
class Stall {
 public:
  std::function<void()> Task(std::string label, bool waits = true) {
    return [this, label = std::move(label), waits] {
      std::unique_lock lock(mutex_);
      started_.push_back(label);
      changed_.notify_all();
      if (waits) changed_.wait(lock, [&] { return open_ || permits_ > 0; });
      if (!open_ && waits) --permits_;
    };
  }
  bool WaitStarted(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] { return started_.size() >= count; });
  }
  void Permit() {
    std::lock_guard lock(mutex_);
    ++permits_;
    changed_.notify_all();
  }
  void Open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Started() {
    std::lock_guard lock(mutex_);
    return started_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> started_;
  int permits_ = 0;
  bool open_ = false;
};

class FairWorkPoolTest : public ::testing::Test {
 protected:
  void TearDown() override {
    stall_.Open();
    threads_.join();
  }

  boost::asio::thread_pool threads_{kWorkers};
  std::shared_ptr<rivo::FairWorkPool> pool_ =
      std::make_shared<rivo::FairWorkPool>(threads_.get_executor(), kWorkers);
  Stall stall_;
  LogCapture log_;
};

// 128 addresses with 8 tasks each hold every worker; the first worker set free serves the new
// address, not the long queues that came before it.
TEST_F(FairWorkPoolTest, ANewAddressIsServedByTheNextFreeWorkerWhateverTheCrowdQueued) {
  for (std::uint32_t a = 1; a <= kCrowdAddresses; ++a) {
    for (int t = 0; t < kTasksPerCrowdAddress; ++t) {
      ASSERT_TRUE(pool_->Post(Address(a), stall_.Task("crowd"), log_.Logger().get()));
    }
  }
  ASSERT_TRUE(stall_.WaitStarted(kWorkers));
  ASSERT_TRUE(pool_->Post(make_address_v4("10.255.0.1"), stall_.Task("new", false), log_.Logger().get()));

  stall_.Permit();
  ASSERT_TRUE(stall_.WaitStarted(kWorkers + 1));
  EXPECT_EQ(stall_.Started().at(kWorkers), "new");
}

// An address that asks again while its last task still runs (a client answered before the work
// behind the answer is done) joins the round at its back: the new address that asked before it is
// served first, whatever turn the address's last task had.
TEST_F(FairWorkPoolTest, AnAddressAskingAgainWhileItsTaskRunsQueuesBehindAnAddressThatAskedBefore) {
  constexpr std::size_t kOneWorker = 1;
  const auto pool = std::make_shared<rivo::FairWorkPool>(threads_.get_executor(), kOneWorker, kOneWorker);
  ASSERT_TRUE(pool->Post(Address(1), stall_.Task("first"), log_.Logger().get()));
  ASSERT_TRUE(stall_.WaitStarted(1));
  ASSERT_TRUE(pool->Post(make_address_v4("10.255.0.1"), stall_.Task("new", false), log_.Logger().get()));
  ASSERT_TRUE(pool->Post(Address(1), stall_.Task("again", false), log_.Logger().get()));

  stall_.Permit();
  ASSERT_TRUE(stall_.WaitStarted(3));
  EXPECT_EQ(stall_.Started(), (std::vector<std::string>{"first", "new", "again"}));
}

// No address runs on more than half the workers: a backend stalling it leaves the rest to others.
TEST_F(FairWorkPoolTest, OneAddressHoldsNoMoreThanHalfTheWorkers) {
  for (int t = 0; t < 16; ++t)
    ASSERT_TRUE(pool_->Post(Address(1), stall_.Task("heavy"), log_.Logger().get()));
  ASSERT_TRUE(stall_.WaitStarted(kSharePerAddress));
  ASSERT_TRUE(pool_->Post(Address(2), stall_.Task("other", false), log_.Logger().get()));
  ASSERT_TRUE(stall_.WaitStarted(kSharePerAddress + 1));
  const auto started = stall_.Started();
  EXPECT_EQ(std::count(started.begin(), started.end(), "heavy"), static_cast<long>(kSharePerAddress));
  EXPECT_EQ(started.back(), "other");
}

// A pool given a share of its own (the backend-wait places give each address a few of many) runs
// no more of one address's work at once than that; the other workers serve other addresses.
TEST_F(FairWorkPoolTest, AGivenShareBoundsWhatOneAddressRunsAtOnce) {
  constexpr std::size_t kShare = 1;
  const auto pool = std::make_shared<rivo::FairWorkPool>(threads_.get_executor(), kWorkers, kShare);
  for (int t = 0; t < 8; ++t) ASSERT_TRUE(pool->Post(Address(1), stall_.Task("heavy"), log_.Logger().get()));
  ASSERT_TRUE(stall_.WaitStarted(kShare));
  for (std::uint32_t a = 2; a <= kWorkers; ++a) {
    ASSERT_TRUE(pool->Post(Address(a), stall_.Task("other"), log_.Logger().get()));
  }
  ASSERT_TRUE(stall_.WaitStarted(kWorkers));
  const auto started = stall_.Started();
  EXPECT_EQ(std::count(started.begin(), started.end(), "heavy"), static_cast<long>(kShare));
}

// The bound of one address's queue: work past it is refused, with one warning for many refusals,
// and other addresses are not touched by it.
TEST_F(FairWorkPoolTest, AFullAddressQueueRefusesWorkWithARateLimitedLine) {
  constexpr int kRefusals = 50;
  for (std::size_t t = 0; t < kSharePerAddress + rivo::kMaxQueuedWorkPerAddress; ++t) {
    ASSERT_TRUE(pool_->Post(Address(1), stall_.Task("flood"), log_.Logger().get())) << t;
  }
  ASSERT_TRUE(stall_.WaitStarted(kSharePerAddress));
  for (int r = 0; r < kRefusals; ++r)
    EXPECT_FALSE(pool_->Post(Address(1), stall_.Task("refused"), log_.Logger().get()));
  EXPECT_TRUE(pool_->Post(Address(2), stall_.Task("other", false), log_.Logger().get()));

  std::size_t warnings = 0;
  for (const std::string& line : log_.Lines()) {
    if (line.find("Work queue of 10.0.0.1 is full; refused") != std::string::npos) ++warnings;
  }
  EXPECT_GE(warnings, 1u);
  EXPECT_LT(warnings, static_cast<std::size_t>(kRefusals)) << "every refusal was logged";
  EXPECT_EQ(pool_->Waiting(), rivo::kMaxQueuedWorkPerAddress);
}

// At the shutdown the work that waits is dropped unrun; the running work finishes; no new work.
TEST_F(FairWorkPoolTest, StopDropsTheWaitingWorkAndRefusesNewWork) {
  auto ran_late = std::make_shared<int>(0);
  std::weak_ptr<int> held = ran_late;
  for (std::size_t t = 0; t < kWorkers; ++t)
    ASSERT_TRUE(pool_->Post(Address(t + 1), stall_.Task("running"), nullptr));
  ASSERT_TRUE(stall_.WaitStarted(kWorkers));
  for (int t = 0; t < 8; ++t) {
    ASSERT_TRUE(pool_->Post(
        Address(100), [ran_late] { ++*ran_late; }, nullptr));
  }
  ran_late.reset();
  pool_->Stop();
  EXPECT_TRUE(held.expired()) << "the waiting work was not dropped";
  EXPECT_EQ(pool_->Waiting(), 0u);
  EXPECT_FALSE(pool_->Post(
      Address(100), [] {}, nullptr));
  stall_.Open();
  threads_.join();
  EXPECT_EQ(stall_.Started().size(), kWorkers);
}

}  // namespace fair_work_pool_test
}  // namespace
}  // namespace vek::test

// Rows of several threads committed together, each caller returning once its own row is stored.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <vector>

#include "core/sqlite/BatchedWrites.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace batched_writes_test {

// A store whose first commit waits for the test's word, so that rows pile up behind it.
class HeldStore {
 public:
  void Write(const std::vector<int>& rows) {
    std::unique_lock lock(mutex_);
    const bool first = batches_.empty();
    batches_.push_back(rows);
    if (first) released_.wait(lock, [this] { return released; });
    if (fail_next_ && !first) {
      fail_next_ = false;
      throw std::runtime_error("disk full");
    }
    committed_.insert(rows.begin(), rows.end());
  }
  void Release() {
    {
      std::lock_guard lock(mutex_);
      released = true;
    }
    released_.notify_all();
  }
  void FailTheSecondCommit() {
    std::lock_guard lock(mutex_);
    fail_next_ = true;
  }
  std::vector<std::vector<int>> Batches() {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  bool Committed(int row) {
    std::lock_guard lock(mutex_);
    return committed_.contains(row);
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool released = false;
  bool fail_next_ = false;
  std::vector<std::vector<int>> batches_;
  std::set<int> committed_;
};

struct Pile {
  HeldStore store;
  sqlite::BatchedWrites<int> writes{[this](const std::vector<int>& rows) { store.Write(rows); }};
  std::vector<std::future<bool>> callers;

  // Row 0 starts the held commit; rows 1..behind arrive while it is held. Each caller answers
  // whether its row was committed when Write returned; a throw reaches its future.
  void Start(int behind) {
    callers.push_back(std::async(std::launch::async, [this] {
      writes.Write(0);
      return store.Committed(0);
    }));
    ASSERT_TRUE(WaitFor([&] { return store.Batches().size() == 1; }));
    for (int row = 1; row <= behind; ++row) {
      callers.push_back(std::async(std::launch::async, [this, row] {
        writes.Write(row);
        return store.Committed(row);
      }));
    }
    ASSERT_TRUE(WaitFor([&] { return writes.Queued() == static_cast<std::size_t>(behind); }));
    store.Release();
  }
};

TEST(BatchedWrites, RowsThatArriveDuringACommitGoTogetherInTheNext) {
  constexpr int kBehind = 8;
  Pile pile;
  pile.Start(kBehind);
  for (auto& caller : pile.callers) EXPECT_TRUE(caller.get()) << "a caller returns once its row is committed";
  const auto batches = pile.store.Batches();
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[0], std::vector<int>{0});
  EXPECT_EQ(batches[1].size(), static_cast<std::size_t>(kBehind));
  EXPECT_EQ(pile.writes.Queued(), 0u);
}

TEST(BatchedWrites, AFailedCommitFailsEveryRowInItAndNoOther) {
  constexpr int kBehind = 3;
  Pile pile;
  pile.store.FailTheSecondCommit();
  pile.Start(kBehind);
  EXPECT_TRUE(pile.callers[0].get());
  for (int row = 1; row <= kBehind; ++row) {
    EXPECT_THROW(pile.callers[static_cast<std::size_t>(row)].get(), std::runtime_error) << "row " << row;
    EXPECT_FALSE(pile.store.Committed(row));
  }
  pile.writes.Write(99);
  EXPECT_TRUE(pile.store.Committed(99)) << "the next commit is not held back by the failed one";
}

}  // namespace batched_writes_test
}  // namespace
}  // namespace vek::test

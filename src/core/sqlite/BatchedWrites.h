#pragma once
// Rows from several threads written together: while one transaction is being committed, the rows
// that arrive wait and then go in the next one, so a busy moment costs one durable commit (and its
// syncs to the disk) rather than one per row. Each caller still returns only once its own row is
// committed, or with the failure of the transaction that held it.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/sqlite/BusyWaitBudget.h"
#include "core/sqlite/LockedDatabase.h"

namespace vek::sqlite {

template <class Row>
class BatchedWrites {
 public:
  // write stores the rows in one transaction; it is called by one caller at a time.
  explicit BatchedWrites(std::function<void(const std::vector<Row>&)> write) : write_(std::move(write)) {}
  BatchedWrites(const BatchedWrites&) = delete;
  BatchedWrites& operator=(const BatchedWrites&) = delete;

  // Returns once the row is committed; throws what the write of its batch threw. Within a
  // BusyWaitBudget the wait for the batch before takes from it, and a row whose budget runs out
  // there leaves its batch and throws as a held file does; a batch is written within the smallest
  // budget of its rows.
  void Write(Row row) {
    const std::optional<BusyWaitBudget::Duration> budget = BusyWaitBudget::Left();
    std::unique_lock lock(mutex_);
    if (!open_) open_ = std::make_shared<Batch>();
    const std::shared_ptr<Batch> mine = open_;
    const std::size_t entry = mine->entries.size();
    mine->entries.push_back(
        Entry{std::move(row), budget ? std::optional(Clock::now() + *budget) : std::nullopt});
    while (!mine->done) {
      if (writing_) {
        if (!budget) {
          written_.wait(lock);
          continue;
        }
        const auto began = Clock::now();
        written_.wait_for(lock, BusyWaitBudget::Left().value_or(BusyWaitBudget::Duration{0}));
        BusyWaitBudget::Spend(Clock::now() - began);
        if (writing_ && mine == open_ && BusyWaitBudget::Left() == BusyWaitBudget::Duration{0}) {
          // Its batch has not begun: the row goes, and no later write stores it behind the refusal.
          mine->entries[entry].withdrawn = true;
          ThrowLocked();
        }
        continue;
      }
      // Nobody is writing and this row's batch is still open: this caller writes it, with every
      // row that joined it meanwhile.
      writing_ = true;
      const std::shared_ptr<Batch> batch = std::move(open_);
      open_.reset();
      std::vector<Row> rows;
      std::optional<Clock::time_point> deadline;
      for (Entry& taken : batch->entries) {
        if (taken.withdrawn) continue;
        rows.push_back(std::move(taken.row));
        if (taken.deadline && (!deadline || *taken.deadline < *deadline)) deadline = taken.deadline;
      }
      lock.unlock();
      try {
        std::optional<BusyWaitBudget> within;
        if (deadline) within.emplace(std::max(BusyWaitBudget::Duration{0}, *deadline - Clock::now()));
        write_(rows);
      } catch (...) {
        batch->error = std::current_exception();
      }
      lock.lock();
      batch->done = true;
      writing_ = false;
      written_.notify_all();
    }
    if (mine->error) std::rethrow_exception(mine->error);
  }

  // Rows waiting for the next commit.
  std::size_t Queued() {
    std::lock_guard lock(mutex_);
    if (!open_) return 0;
    return static_cast<std::size_t>(std::count_if(open_->entries.begin(), open_->entries.end(),
                                                  [](const Entry& entry) { return !entry.withdrawn; }));
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Row row;
    // When its writer's budget runs out, if it has one.
    std::optional<Clock::time_point> deadline;
    // Its writer gave up before the batch began.
    bool withdrawn = false;
  };
  struct Batch {
    std::vector<Entry> entries;
    bool done = false;
    std::exception_ptr error;
  };

  const std::function<void(const std::vector<Row>&)> write_;
  std::mutex mutex_;
  std::condition_variable written_;
  // Guarded by mutex_: the batch new rows join, null until one arrives; whether one is being written.
  std::shared_ptr<Batch> open_;
  bool writing_ = false;
};

}  // namespace vek::sqlite

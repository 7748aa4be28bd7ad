#pragma once
// Rows from several threads written together: while one transaction is being committed, the rows
// that arrive wait and then go in the next one, so a busy moment costs one durable commit (and its
// syncs to the disk) rather than one per row. Each caller still returns only once its own row is
// committed, or with the failure of the transaction that held it.
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace vek::sqlite {

template <class Row>
class BatchedWrites {
 public:
  // write stores the rows in one transaction; it is called by one caller at a time.
  explicit BatchedWrites(std::function<void(const std::vector<Row>&)> write) : write_(std::move(write)) {}
  BatchedWrites(const BatchedWrites&) = delete;
  BatchedWrites& operator=(const BatchedWrites&) = delete;

  // Returns once the row is committed; throws what the write of its batch threw.
  void Write(Row row) {
    std::unique_lock lock(mutex_);
    if (!open_) open_ = std::make_shared<Batch>();
    const std::shared_ptr<Batch> mine = open_;
    mine->rows.push_back(std::move(row));
    while (!mine->done) {
      if (writing_) {
        written_.wait(lock);
        continue;
      }
      // Nobody is writing and this row's batch is still open: this caller writes it, with every
      // row that joined it meanwhile.
      writing_ = true;
      const std::shared_ptr<Batch> batch = std::move(open_);
      open_.reset();
      lock.unlock();
      try {
        write_(batch->rows);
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
    return open_ ? open_->rows.size() : 0;
  }

 private:
  struct Batch {
    std::vector<Row> rows;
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

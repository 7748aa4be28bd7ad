/*
 * Runs one piece of work on the calling thread and on every helper thread at the same time. A
 * mutex-guarded run counter tells each helper that a new run has begun. A busy count tells the
 * caller when the last helper is done. Guarded wraps every sender's call, so an exception is
 * logged and does not escape a thread.
 */
#include "world/SyncSenderPool.h"

#include <exception>
#include <utility>

#include <spdlog/spdlog.h>

namespace vek::server {

SyncSenderPool::SyncSenderPool(std::size_t helpers, std::string name, std::shared_ptr<spdlog::logger> logger)
    : name_(std::move(name)), logger_(logger ? std::move(logger) : spdlog::default_logger()) {
  threads_.reserve(helpers);
  try {
    // Helper ids start at 1 because id 0 is the caller's own part in RunOnAll.
    for (std::size_t i = 0; i < helpers; ++i) threads_.emplace_back([this, sender = i + 1] { Help(sender); });
  } catch (...) {
    {
      // If a thread cannot be created, the helpers already started are stopped and joined before
      // the exception goes on; destroying a joinable std::thread would terminate the program.
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    throw;
  }
}

SyncSenderPool::~SyncSenderPool() {
  Stop();
}

void SyncSenderPool::Stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  start_.notify_all();
  for (std::thread& thread : threads_) {
    // The joinable check lets an explicit Stop and the destructor's Stop both run without joining
    // a thread twice.
    if (thread.joinable()) thread.join();
  }
}

void SyncSenderPool::RunOnAll(const Work& work) {
  {
    std::lock_guard lock(mutex_);
    work_ = &work;
    // Only helpers are counted; the caller's own part runs outside busy_, so the wait below covers
    // the helpers alone.
    busy_ = threads_.size();
    ++run_;
  }
  start_.notify_all();
  Guarded(work, 0);
  std::unique_lock lock(mutex_);
  // work_ stays pointed at the caller's work until every helper has finished with it.
  done_.wait(lock, [this] { return busy_ == 0; });
  work_ = nullptr;
}

void SyncSenderPool::Help(std::size_t sender) {
  std::uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    start_.wait(lock, [&] { return stop_ || run_ != seen; });
    // A run that has begun is finished before the thread stops: its caller waits for it.
    if (run_ == seen) return;
    seen = run_;
    // Read under the lock; the pointee lives on because the caller stays in RunOnAll until busy_
    // reaches 0.
    const Work* work = work_;
    lock.unlock();
    Guarded(*work, sender);
    lock.lock();
    // Only the last helper to finish wakes the caller.
    if (--busy_ == 0) done_.notify_one();
  }
}

void SyncSenderPool::Guarded(const Work& work, std::size_t sender) const noexcept {
  try {
    work(sender);
  } catch (const std::exception& e) {
    logger_->error("{} => Sender {} failed: {}", name_, sender, e.what());
  } catch (...) {
    logger_->error("{} => Sender {} failed: unknown exception", name_, sender);
  }
}

}  // namespace vek::server

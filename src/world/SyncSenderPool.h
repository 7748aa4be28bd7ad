#pragma once
// The threads that send one broadcast pass side by side: the pass's thread hands the same piece of
// work to every sender at once and waits until each has done its part, so that a pass's datagrams
// leave from several threads and no recipient waits behind the whole pass.
//
// Threading contract:
// - RunOnAll runs work(0) on the calling thread and work(1) .. work(Senders() - 1) on the pool's
//   threads, and returns once all of them have returned; what the caller wrote before the call is
//   seen by every sender, what the senders wrote is seen by the caller after it. One caller at a
//   time.
// - An exception out of work is caught and logged with the pool's name; the sender goes on.
// - The destructor lets a run in progress finish, then stops and joins the threads; it must not
//   run while RunOnAll does.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>

namespace vek::server {

class SyncSenderPool {
 public:
  using Work = std::function<void(std::size_t sender)>;

  // Starts `helpers` threads; the caller of RunOnAll is one sender more. A null logger logs to
  // spdlog's default logger.
  SyncSenderPool(std::size_t helpers, std::string name, std::shared_ptr<spdlog::logger> logger);
  ~SyncSenderPool();
  // Ends the helpers once the pass in progress is done; no pass may be run after it.
  void Stop();
  SyncSenderPool(const SyncSenderPool&) = delete;
  SyncSenderPool& operator=(const SyncSenderPool&) = delete;

  std::size_t Senders() const { return threads_.size() + 1; }

  void RunOnAll(const Work& work);

 private:
  void Help(std::size_t sender);
  void Guarded(const Work& work, std::size_t sender) const noexcept;

  const std::string name_;
  const std::shared_ptr<spdlog::logger> logger_;
  // Guards the fields below; helpers wait on start_, the caller on done_.
  std::mutex mutex_;
  std::condition_variable start_;
  std::condition_variable done_;
  bool stop_ = false;
  // Counts runs, so that a helper takes each run once.
  std::uint64_t run_ = 0;
  const Work* work_ = nullptr;
  std::size_t busy_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace vek::server

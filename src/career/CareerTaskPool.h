#pragma once
// The career service's worker threads. Tasks of one player run one after the other, in posting
// order, so that two read-modify-write steps on the same career document never interleave;
// tasks of different players run side by side.
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace vek::career {

// Four blocking HTTP exchanges at once is what the career backend has always been asked to bear.
inline constexpr std::size_t kCareerPoolThreads = 4;

class CareerTaskPool {
 public:
  using Task = std::function<void()>;

  CareerTaskPool();
  // Stop() when not stopped yet.
  ~CareerTaskPool();
  CareerTaskPool(const CareerTaskPool&) = delete;
  CareerTaskPool& operator=(const CareerTaskPool&) = delete;

  // Queues the task behind the player's earlier ones; never runs it on the caller's thread. False
  // (and the task is dropped) once the pool has stopped.
  bool Post(const std::string& player, Task task);

  // Drops the queued tasks without running them, lets running ones finish and joins the threads
  // (a pool thread that stops its own pool is left to end by itself).
  void Stop();

 private:
  using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
  struct PlayerQueue {
    Strand strand;
    std::size_t pending = 0;
  };
  // Shared with the threads, so that a thread left to end by itself still has all it uses;
  // queued tasks hold it weakly, so that dropping them is what frees it.
  struct State {
    boost::asio::io_context context;
    std::mutex mutex;  // guards queues and stopped
    // Only players with queued or running tasks: a queue is forgotten when it empties.
    std::map<std::string, PlayerQueue> queues;
    bool stopped = false;

    void Finished(const std::string& player);
  };

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
};

}  // namespace vek::career

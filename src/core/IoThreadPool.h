#pragma once
// The threads that run the server's I/O context: every socket read and write and every packet
// handler runs on one of them.
#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <spdlog/fwd.h>
#include <boost/asio/io_context.hpp>

namespace vek::server {

// Enough to handle different connections at once without one slow handler holding up the rest.
inline constexpr std::size_t kIoThreadCount = 4;

class IoThreadPool {
 public:
  // Starts count threads, each running io until it is stopped; an error that escapes a handler is
  // logged to logger. When a thread cannot be started, the ones already running are stopped and
  // joined before the error leaves.
  IoThreadPool(boost::asio::io_context& io, std::size_t count, std::shared_ptr<spdlog::logger> logger);
  // Stops the I/O context and joins the threads one after another.
  ~IoThreadPool();
  IoThreadPool(const IoThreadPool&) = delete;
  IoThreadPool& operator=(const IoThreadPool&) = delete;

  std::size_t size() const { return threads_.size(); }

  // Stops the I/O context and joins the threads; nothing when they are gone already.
  void StopAndJoin();

 private:
  boost::asio::io_context& io_;
  std::shared_ptr<spdlog::logger> logger_;
  std::vector<std::thread> threads_;
};

}  // namespace vek::server

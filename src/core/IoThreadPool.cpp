#include "core/IoThreadPool.h"

#include <spdlog/logger.h>

#include <utility>

namespace vek::server {

namespace {

// Handlers catch their own errors; one that still escapes is reported and the thread goes back
// to work, so that a single fault never takes an I/O thread (or the process) down.
void RunUntilStopped(boost::asio::io_context& io, spdlog::logger& logger) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      logger.error("vek::server::IoThreadPool => I/O thread caught exception: '{}'", e.what());
    } catch (...) {
      logger.error("vek::server::IoThreadPool => I/O thread caught an unknown exception");
    }
  }
}

}  // namespace

IoThreadPool::IoThreadPool(boost::asio::io_context& io, std::size_t count,
                           std::shared_ptr<spdlog::logger> logger)
    : io_(io), logger_(std::move(logger)) {
  threads_.reserve(count);
  try {
    for (std::size_t i = 0; i < count; ++i)
      threads_.emplace_back([&io, logger = logger_] { RunUntilStopped(io, *logger); });
  } catch (...) {
    StopAndJoin();
    throw;
  }
}

IoThreadPool::~IoThreadPool() {
  StopAndJoin();
}

void IoThreadPool::StopAndJoin() {
  io_.stop();
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

}  // namespace vek::server

// The I/O threads: four of them really run at once, and a handler that throws costs none.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/IoThreadPool.h"
#include "support/LogCapture.h"

namespace vek::startup_test {
namespace {
namespace io_thread_pool_test {

TEST(IoThreadPool, RunsFourHandlersAtOnce) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  vek::server::IoThreadPool pool(io, vek::server::kIoThreadCount, test::LogCapture().Logger());
  EXPECT_EQ(pool.size(), 4u);
  // Each handler waits until all four have started: this completes only on four threads.
  std::latch together(4);
  std::latch finished(4);
  for (int i = 0; i < 4; ++i) {
    boost::asio::post(io, [&] {
      together.arrive_and_wait();
      finished.count_down();
    });
  }
  finished.wait();
}

// The error reaches the server's own log (its file and its bounded console), not the console past
// them.
TEST(IoThreadPool, AThrowingHandlerLeavesTheThreadsWorkingAndIsLoggedByTheServersLogger) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  const test::LogCapture log;
  vek::server::IoThreadPool pool(io, 1, log.Logger());
  for (int i = 0; i < 3; ++i) boost::asio::post(io, [] { throw std::runtime_error("handler fault"); });
  boost::asio::post(io, [] { throw 7; });
  std::promise<void> ran;
  boost::asio::post(io, [&] { ran.set_value(); });
  ran.get_future().wait();
  const std::vector<std::string> expected = {
      "[error] vek::server::IoThreadPool => I/O thread caught exception: 'handler fault'",
      "[error] vek::server::IoThreadPool => I/O thread caught exception: 'handler fault'",
      "[error] vek::server::IoThreadPool => I/O thread caught exception: 'handler fault'",
      "[error] vek::server::IoThreadPool => I/O thread caught an unknown exception",
  };
  EXPECT_EQ(log.Lines(), expected);
}

TEST(IoThreadPool, StopsAndJoinsWithWorkStillQueued) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  { vek::server::IoThreadPool pool(io, 4, test::LogCapture().Logger()); }
  EXPECT_TRUE(io.stopped());
}

}  // namespace io_thread_pool_test
}  // namespace
}  // namespace vek::startup_test

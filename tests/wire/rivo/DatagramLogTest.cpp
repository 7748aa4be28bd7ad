// What a flood of datagrams that cannot be handled leaves in the log: the lines its budget lets
// through, a few a second, and the count of the rest. A socket without a budget is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "CapturedLog.h"
#include "core/LogLineBudget.h"
#include "testclient/TestServer.h"
#include "wire/rivo/DatagramConnection.h"

namespace vek::test {
namespace {
namespace datagram_log_test {

namespace asio = boost::asio;
using asio::ip::udp;
using std::chrono::milliseconds;
using testclient::TestServer;

// The dropped lines a second the socket's budget lets through.
constexpr std::size_t kLinesPerSecond = 10;

// The server's datagram socket with a callback that throws for every datagram but the one-byte
// marker "s", a captured log and a budget of dropped lines whose clock the test moves.
class DroppingSocket {
 public:
  DroppingSocket() : work_(asio::make_work_guard(io_)), sender_(sender_io_, udp::endpoint(Loopback(), 0)) {
    udp::socket socket(io_, udp::endpoint(Loopback(), 0));
    rivo::DatagramOptions options;
    options.logger = log_.Logger();
    options.dropped_lines = [this](const asio::ip::address&) {
      return budget_.Take(server::Clock::TimePoint(milliseconds(now_ms_.load())));
    };
    connection_ = std::make_unique<rivo::DatagramConnection>(
        std::move(socket),
        [this](const udp::endpoint&, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
          if (bytes == 1 && buffer[0] == 's') {
            ++markers_;
            return;
          }
          throw std::runtime_error("not a game datagram");
        },
        options);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~DroppingSocket() {
    connection_.reset();
    work_.reset();
    threads_.clear();
  }

  // Sends `bad` datagrams, then the marker, and waits until the marker is handled: datagrams are
  // handled one at a time, so every bad one has been dealt with by then.
  bool Flood(int bad) {
    const std::uint8_t junk[] = {'x', 'y', 'z'};
    const std::uint8_t marker[] = {'s'};
    for (int i = 0; i < bad; ++i) sender_.send_to(asio::buffer(junk), connection_->LocalEndpoint());
    sender_.send_to(asio::buffer(marker), connection_->LocalEndpoint());
    const int expected = ++markers_sent_;
    return TestServer::WaitUntil([&] { return markers_.load() == expected; });
  }

  void Advance(milliseconds by) { now_ms_ += by.count(); }
  std::vector<std::string> Lines() const { return log_.Lines(); }
  std::string Dropped(const std::string& suffix = {}) const {
    return "rivo::DatagramConnection => Datagram from 127.0.0.1:" +
           std::to_string(sender_.local_endpoint().port()) + " dropped: not a game datagram" + suffix;
  }

 private:
  static asio::ip::address Loopback() { return asio::ip::make_address("127.0.0.1"); }

  CapturedLog log_;
  std::atomic<std::int64_t> now_ms_{1'000'000};
  server::LogLineBudget budget_{kLinesPerSecond};
  std::atomic<int> markers_{0};
  int markers_sent_ = 0;
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  asio::io_context sender_io_;
  udp::socket sender_;
  std::unique_ptr<rivo::DatagramConnection> connection_;
  std::vector<std::jthread> threads_;
};

TEST(DatagramLog, AFloodLogsAFewLinesASecondAndCountsTheRestInTheNextSecondsFirstLine) {
  static_assert(kLinesPerSecond == 10, "the counts below assume ten lines a second");
  DroppingSocket socket;
  ASSERT_TRUE(socket.Flood(50));
  std::vector<std::string> expected(10, socket.Dropped());
  EXPECT_EQ(socket.Lines(), expected);

  // Half a second on: still the same second, nothing more is logged.
  socket.Advance(milliseconds(500));
  ASSERT_TRUE(socket.Flood(5));
  EXPECT_EQ(socket.Lines(), expected);

  // The next second logs again, first with the count of the 45 left unlogged.
  socket.Advance(milliseconds(500));
  ASSERT_TRUE(socket.Flood(12));
  expected.push_back(socket.Dropped(" (45 similar lines held back)"));
  for (int i = 0; i < 9; ++i) expected.push_back(socket.Dropped());
  EXPECT_EQ(socket.Lines(), expected);

  socket.Advance(milliseconds(1000));
  ASSERT_TRUE(socket.Flood(1));
  expected.push_back(socket.Dropped(" (2 similar lines held back)"));
  EXPECT_EQ(socket.Lines(), expected);
}

TEST(DatagramLog, ASocketWithoutABudgetOfDroppedLinesIsRefused) {
  asio::io_context io;
  udp::socket socket(io, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  EXPECT_THROW(rivo::DatagramConnection(std::move(socket), nullptr, rivo::DatagramOptions{}),
               std::invalid_argument);
}

}  // namespace datagram_log_test
}  // namespace
}  // namespace vek::test

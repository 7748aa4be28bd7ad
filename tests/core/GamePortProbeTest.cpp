#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/InProcessServer.h"
#include "support/FreePort.h"

namespace vek::test {
namespace {
namespace game_port_probe_test {

namespace asio = boost::asio;

// A bind to the port as a server makes it; true when the port was taken.
bool TakenWhenBinding(asio::io_context& io, std::uint16_t port) {
  asio::ip::udp::socket socket(io);
  socket.open(asio::ip::udp::v4());
  boost::system::error_code error;
  socket.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port), error);
  return error == asio::error::address_in_use;
}

TEST(GamePortProbe, SeesThePortOnlyWhileItIsBound) {
  const auto port = ReservedPort();
  EXPECT_FALSE(GamePortOpen(port));
  asio::io_context io;
  {
    asio::ip::udp::socket server(io);
    server.open(asio::ip::udp::v4());
    server.bind(asio::ip::udp::endpoint(asio::ip::address_v4::any(), port));
    EXPECT_TRUE(GamePortOpen(port));
  }
  EXPECT_FALSE(GamePortOpen(port));
}

// Tests ask again and again while their server starts; had the probe bound the port to see whether
// it was taken, a server binding it at that moment would fail with "Address already in use".
TEST(GamePortProbe, NeverTakesThePortItLooksAt) {
  const auto port = ReservedPort();
  std::atomic<bool> stop{false};
  std::thread prober([&] {
    while (!stop) GamePortOpen(port);
  });
  asio::io_context io;
  int refused = 0;
  for (int i = 0; i < 2000; ++i) {
    if (TakenWhenBinding(io, port)) ++refused;
  }
  stop = true;
  prober.join();
  EXPECT_EQ(refused, 0);
}

}  // namespace game_port_probe_test
}  // namespace
}  // namespace vek::test

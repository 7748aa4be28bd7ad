// The game listener's accept loop ends at the stop however the machine's network stands: the stop
// needs no connection to the listener's own port, which cannot be made with the loopback down or a
// firewall dropping it.
#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "support/WaitFor.h"
#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/GameListener.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {
namespace accept_loop_test {

namespace asio = boost::asio;
using asio::ip::tcp;

// Brings the loopback of this process's network up or down; false when it may not.
bool SetLoopbackUp(bool up) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool done = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
  if (done) {
    if (up) {
      request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    } else {
      request.ifr_flags = static_cast<short>(request.ifr_flags & ~IFF_UP);
    }
    done = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
  }
  ::close(fd);
  return done;
}

// The test runs in a network of its own, whose loopback it may take down without touching the
// machine's: with the loopback down, no connection to the listener's own port can be made.
TEST(AcceptLoop, TheStopEndsTheLoopWhenNoConnectionCanBeMadeToItsPort) {
  if (::unshare(CLONE_NEWNET) != 0 || !SetLoopbackUp(true)) {
    GTEST_SKIP() << "a network of the test's own needs the right to make one (root): "
                 << std::strerror(errno);
  }
  asio::io_context io;
  rivo::HandlerSystem handlers;
  rivo::ConnectionRegistry registry;
  std::atomic<int> accepted{0};
  rivo::GameListener::Callbacks callbacks;
  callbacks.on_accept = [&](tcp::socket) { ++accepted; };
  rivo::ListenerOptions where;
  where.address = "127.0.0.1";
  where.dropped_lines = [](const asio::ip::address&) { return std::optional<std::size_t>(0); };
  rivo::GameListener listener(io, where, handlers, registry, callbacks);
  std::atomic<bool> ended{false};
  std::thread loop([&] {
    listener.AcceptLoop();
    ended = true;
  });
  // The loop is running, and back waiting for the next client once this one is taken.
  {
    asio::io_context client_io;
    tcp::socket client(client_io);
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), listener.Port()));
    ASSERT_TRUE(WaitFor([&] { return accepted == 1; }));
  }

  ASSERT_TRUE(SetLoopbackUp(false));
  listener.Stop();
  const bool ended_in_time = WaitFor([&] { return ended.load(); });
  if (!ended_in_time) {
    // Still waiting for a client: the loopback back up, one last connection lets the thread be joined.
    SetLoopbackUp(true);
    asio::io_context client_io;
    tcp::socket client(client_io);
    boost::system::error_code ignored;
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), listener.Port()), ignored);
  }
  loop.join();
  EXPECT_TRUE(ended_in_time) << "the accept loop still waited for a client 30 s after the stop";
  EXPECT_EQ(accepted, 1) << "a connection after the stop was handed on";
}

}  // namespace accept_loop_test
}  // namespace
}  // namespace vek::test

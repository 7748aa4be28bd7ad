// The game listener's accept loop ends at the stop however the machine's network stands: the stop
// needs no connection to the listener's own port, which cannot be made with the loopback down, a
// firewall dropping it, or no descriptor left for its socket.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "support/WaitFor.h"
#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/GameListener.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;

// The highest descriptor this process has open.
int HighestOpenDescriptor() {
  int highest = 2;
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return highest;
  while (const dirent* entry = ::readdir(folder)) {
    if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
  }
  ::closedir(folder);
  return highest;
}

// While it lives, the process can open no descriptor more: its limit is lowered to just above
// what it has open and the gaps below are filled. The old limit comes back when it goes.
class NoDescriptorLeft {
 public:
  NoDescriptorLeft() {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit lowered = before_;
    lowered.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor()) + 1;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (;;) {
      const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) break;
      fillers_.push_back(fd);
    }
  }
  ~NoDescriptorLeft() {
    for (const int fd : fillers_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &before_);
  }
  NoDescriptorLeft(const NoDescriptorLeft&) = delete;
  NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

 private:
  rlimit before_{};
  std::vector<int> fillers_;
};

TEST(AcceptLoop, TheStopEndsTheLoopWhenNoConnectionCanBeMadeToItsPort) {
  asio::io_context io;
  rivo::HandlerSystem handlers;
  rivo::ConnectionRegistry registry;
  std::atomic<int> accepted{0};
  rivo::GameListener::Callbacks callbacks;
  callbacks.on_accept = [&](tcp::socket) { ++accepted; };
  // The datagram side's receive thread has run once it has dropped a datagram.
  std::atomic<bool> datagram_dropped{false};
  callbacks.on_datagram_error = [&](const std::exception&) { datagram_dropped = true; };
  rivo::ListenerOptions where;
  where.address = "127.0.0.1";
  where.dropped_lines = [&](const asio::ip::address&) {
    datagram_dropped = true;
    return std::optional<std::size_t>(0);
  };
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
  // Every thread of the listener has started before the descriptors run out: the sanitizers' first
  // look at a new thread's state needs a descriptor of its own, and would report a false error.
  {
    asio::io_context client_io;
    udp::socket junk(client_io, udp::endpoint(udp::v4(), 0));
    const std::array<std::uint8_t, 3> bytes{1, 2, 3};
    ASSERT_TRUE(WaitFor([&] {
      junk.send_to(asio::buffer(bytes), udp::endpoint(asio::ip::make_address("127.0.0.1"), listener.Port()));
      return WaitFor([&] { return datagram_dropped.load(); }, std::chrono::milliseconds(200));
    }));
  }

  bool ended_in_time = false;
  {
    const NoDescriptorLeft none;
    listener.Stop();
    ended_in_time = WaitFor([&] { return ended.load(); });
  }
  if (!ended_in_time) {
    // Still waiting for a client: one last connection from here lets the thread be joined.
    asio::io_context client_io;
    tcp::socket client(client_io);
    boost::system::error_code ignored;
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), listener.Port()), ignored);
  }
  loop.join();
  EXPECT_TRUE(ended_in_time) << "the accept loop still waited for a client 30 s after the stop";
  EXPECT_EQ(accepted, 1) << "a connection after the stop was handed on";
}

}  // namespace
}  // namespace vek::test

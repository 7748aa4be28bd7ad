// The UDP socket's own receive thread: datagrams are received and answered with no I/O thread at
// all, the socket is no longer watched by the I/O context's reactor, and a callback may close the
// socket it runs for.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "EveryDroppedLine.h"
#include "testclient/TestServer.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/TransportLimits.h"

namespace vek::test {
namespace {
namespace datagram_thread_test {

namespace asio = boost::asio;
using asio::ip::udp;
using testclient::TestServer;

udp::endpoint Loopback() {
  return udp::endpoint(asio::ip::address_v4::loopback(), 0);
}

// A peer on 127.0.0.1 whose receives give up after a generous time-out.
class Peer {
 public:
  Peer() : socket_(io_, Loopback()) {
    const timeval wait{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  void Send(const std::string& text, const udp::endpoint& to) { socket_.send_to(asio::buffer(text), to); }
  std::string Receive() {
    std::vector<char> bytes(2048);
    boost::system::error_code ec;
    udp::endpoint from;
    const std::size_t n = socket_.receive_from(asio::buffer(bytes), from, 0, ec);
    return ec ? std::string() : std::string(bytes.data(), n);
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
};

// The target descriptors of every epoll set of this process, from /proc.
std::multiset<int> WatchedDescriptors() {
  std::multiset<int> watched;
  DIR* fds = opendir("/proc/self/fdinfo");
  if (fds == nullptr) return watched;
  while (const dirent* entry = readdir(fds)) {
    std::ifstream info(std::string("/proc/self/fdinfo/") + entry->d_name);
    std::string word;
    while (info >> word) {
      int fd = -1;
      if (word == "tfd:" && info >> fd) watched.insert(fd);
    }
  }
  closedir(fds);
  return watched;
}

TEST(DatagramThread, DatagramsAreReceivedAndAnsweredWithNoIoThread) {
  asio::io_context io;  // never run
  std::shared_ptr<rivo::DatagramSocketState> state;
  std::atomic<int> received{0};
  rivo::DatagramConnection connection(
      udp::socket(io, Loopback()),
      [&](const udp::endpoint& sender, std::vector<std::uint8_t>& buffer, std::size_t bytes) {
        ++received;
        std::string answer =
            "re:" + std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes));
        rivo::DatagramConnection::SendTo(
            state, sender, std::make_shared<const std::vector<std::uint8_t>>(answer.begin(), answer.end()));
      },
      EveryDroppedLine());
  state = connection.State();
  Peer peer;
  for (int i = 0; i < 3; ++i) {
    peer.Send("ping" + std::to_string(i), connection.LocalEndpoint());
    EXPECT_EQ(peer.Receive(), "re:ping" + std::to_string(i));
  }
  EXPECT_EQ(received.load(), 3);
}

TEST(DatagramThread, TheSocketIsNotWatchedByTheIoContextsReactor) {
  asio::io_context io;
  udp::socket socket(io, Loopback());
  const int fd = socket.native_handle();
  ASSERT_EQ(WatchedDescriptors().count(fd), 1u);  // asio watches every socket it opens
  rivo::DatagramConnection connection(std::move(socket), nullptr, EveryDroppedLine());
  // A watch left behind would wake an I/O thread for every datagram that arrives.
  EXPECT_EQ(WatchedDescriptors().count(fd), 0u);
}

// The system's largest socket buffer a process without privileges may ask for, from /proc.
int SystemMaximum(const char* name) {
  std::ifstream file(std::string("/proc/sys/net/core/") + name);
  int value = 0;
  file >> value;
  return value;
}

TEST(DatagramThread, TheSocketHoldsABurstBothWays) {
  asio::io_context io;
  rivo::DatagramConnection connection(udp::socket(io, Loopback()), nullptr, EveryDroppedLine());
  for (const auto& [option, maximum] : {std::pair{SO_RCVBUF, "rmem_max"}, std::pair{SO_SNDBUF, "wmem_max"}}) {
    int size = 0;
    socklen_t length = sizeof size;
    rivo::DatagramConnection::WithOpenSocket(connection.State(), [&, option = option](int fd) {
      getsockopt(fd, SOL_SOCKET, option, &size, &length);
    });
    EXPECT_GE(size, std::min(rivo::kDatagramSocketBuffer, SystemMaximum(maximum))) << maximum;
  }
}

TEST(DatagramThread, ACallbackMayCloseItsOwnSocket) {
  asio::io_context io;
  std::unique_ptr<rivo::DatagramConnection> connection;
  // The receive thread reaches the connection through this, not through the owning pointer that
  // the main thread assigns and resets; counting after the close lets the reset wait for it.
  std::atomic<rivo::DatagramConnection*> self{nullptr};
  std::atomic<int> handled{0};
  connection = std::make_unique<rivo::DatagramConnection>(
      udp::socket(io, Loopback()),
      [&](const udp::endpoint&, std::vector<std::uint8_t>&, std::size_t) {
        self.load()->Close();
        ++handled;
      },
      EveryDroppedLine());
  self = connection.get();
  const udp::endpoint where = connection->LocalEndpoint();
  Peer peer;
  peer.Send("close", where);
  ASSERT_TRUE(TestServer::WaitUntil([&] { return handled.load() == 1; }));
  // Closed: nothing more is handled, and sending through it does nothing.
  peer.Send("after", where);
  rivo::DatagramConnection::SendTo(connection->State(), where,
                                   std::make_shared<const std::vector<std::uint8_t>>(3, std::uint8_t{1}));
  connection.reset();
  EXPECT_EQ(handled.load(), 1);
}

// What a test and a receive thread both see, held by both: a thread that outlived the test would
// still find it.
struct OwnerAndThread {
  std::atomic<bool> owner_going{false};
  std::atomic<bool> released{false};
};

// Set as released once the callback, and what it holds, has been let go; that release waits until
// the owner has begun to go, so a receive thread left to end on its own would still be running as
// the owner is gone.
class ReleasedWhenTheOwnerGoes {
 public:
  explicit ReleasedWhenTheOwnerGoes(std::shared_ptr<OwnerAndThread> seen) : seen_(std::move(seen)) {}
  ~ReleasedWhenTheOwnerGoes() {
    TestServer::WaitUntil([&] { return seen_->owner_going.load(); });
    seen_->released = true;
  }
  ReleasedWhenTheOwnerGoes(const ReleasedWhenTheOwnerGoes&) = delete;
  ReleasedWhenTheOwnerGoes& operator=(const ReleasedWhenTheOwnerGoes&) = delete;

 private:
  const std::shared_ptr<OwnerAndThread> seen_;
};

// The receive thread of a socket its callback closed is joined by the owner as it goes: nothing of
// the socket (its logger, its callback) is let go after the owner has gone, when a process that
// ends then would already be destroying what the thread releases.
TEST(DatagramThread, TheThreadOfASocketClosedByItsCallbackEndsBeforeItsOwnerIsGone) {
  asio::io_context io;
  const auto seen = std::make_shared<OwnerAndThread>();
  auto self = std::make_shared<std::atomic<rivo::DatagramConnection*>>(nullptr);
  auto handled = std::make_shared<std::atomic<int>>(0);
  auto connection = std::make_unique<rivo::DatagramConnection>(
      udp::socket(io, Loopback()),
      [self, handled, held = std::make_shared<ReleasedWhenTheOwnerGoes>(seen)](
          const udp::endpoint&, std::vector<std::uint8_t>&, std::size_t) {
        self->load()->Close();
        ++*handled;
      },
      EveryDroppedLine());
  *self = connection.get();
  const std::weak_ptr<rivo::DatagramSocketState> state = connection->State();
  Peer peer;
  peer.Send("close", connection->LocalEndpoint());
  ASSERT_TRUE(TestServer::WaitUntil([&] { return handled->load() == 1; }));
  seen->owner_going = true;
  connection.reset();
  EXPECT_TRUE(seen->released.load());
  EXPECT_TRUE(state.expired());
}

}  // namespace datagram_thread_test
}  // namespace
}  // namespace vek::test

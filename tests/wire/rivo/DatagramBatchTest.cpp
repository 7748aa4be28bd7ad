// Batched sends to many peers: whatever the mix of peers and sizes, each peer receives exactly the
// datagrams added for it, byte for byte and in order, also when a peer's datagrams are joined into
// one buffer for the kernel to cut, and when the path refuses such buffers.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "EveryDroppedLine.h"
#include "wire/rivo/DatagramBatch.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/DatagramConnection.h"

namespace vek::test {
namespace {
namespace datagram_batch_test {

namespace asio = boost::asio;
using asio::ip::udp;
using Bytes = std::vector<std::uint8_t>;

// A receiving peer on 127.0.0.1 with room for a whole test's datagrams.
class Receiver {
 public:
  Receiver() : socket_(io_, udp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    const int room = 8 << 20;
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    const timeval wait{10, 0};
    setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  udp::endpoint Endpoint() const { return socket_.local_endpoint(); }
  // The next datagram; empty after the time-out.
  Bytes Receive() {
    Bytes bytes(4096);
    boost::system::error_code ec;
    udp::endpoint from;
    const std::size_t n = socket_.receive_from(asio::buffer(bytes), from, 0, ec);
    bytes.resize(ec ? 0 : n);
    return bytes;
  }
  // Whether nothing more waits on the socket.
  bool Drained() {
    Bytes bytes(4096);
    return ::recv(socket_.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT) < 0;
  }

 private:
  asio::io_context io_;
  udp::socket socket_;
};

// One datagram of the run: for which receiver, and its size.
struct Step {
  std::size_t peer;
  std::size_t size;
};

struct BatchCase {
  const char* name;
  std::size_t peers;
  std::vector<Step> steps;
};

std::vector<Step> Repeat(std::vector<Step> pattern, std::size_t times) {
  std::vector<Step> steps;
  for (std::size_t i = 0; i < times; ++i) steps.insert(steps.end(), pattern.begin(), pattern.end());
  return steps;
}

// A peer's run as the sync broadcast makes it: full datagrams, then a shorter last.
std::vector<Step> PeerRun(std::size_t peer, std::size_t full, std::size_t last) {
  std::vector<Step> steps(full, Step{peer, 592});
  if (last) steps.push_back({peer, last});
  return steps;
}

std::vector<Step> OnePerPeer(std::size_t peers, std::size_t size) {
  std::vector<Step> steps;
  for (std::size_t peer = 0; peer < peers; ++peer) steps.push_back({peer, size});
  return steps;
}

std::vector<Step> Concat(std::vector<std::vector<Step>> runs) {
  std::vector<Step> steps;
  for (const auto& run : runs) steps.insert(steps.end(), run.begin(), run.end());
  return steps;
}

// Each datagram's bytes tell its place in the run, so a swap or a cut shows.
Bytes Datagram(std::size_t index, std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((index * 131 + i * 7) & 0xFF);
  return bytes;
}

class DatagramBatchRuns : public ::testing::TestWithParam<BatchCase> {};

// Returns the batch's count of datagrams sent and whether it still joins.
std::pair<std::uint64_t, bool> SendAndCheck(const BatchCase& run, bool refuse_joined) {
  asio::io_context io;
  rivo::DatagramConnection socket(udp::socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)),
                                  nullptr, EveryDroppedLine());
  if (refuse_joined) {
    // A socket that sends without checksums cannot have its buffers cut: the kernel refuses them.
    rivo::DatagramConnection::WithOpenSocket(socket.State(), [](int fd) {
      const int on = 1;
      ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_NO_CHECK, &on, sizeof on), 0);
    });
  }
  std::vector<std::unique_ptr<Receiver>> receivers;
  std::vector<rivo::DatagramClient> clients;
  for (std::size_t i = 0; i < run.peers; ++i) {
    receivers.push_back(std::make_unique<Receiver>());
    clients.emplace_back(socket.State(), receivers.back()->Endpoint());
  }
  std::vector<std::vector<Bytes>> expected(run.peers);
  rivo::DatagramBatch batch;
  for (std::size_t i = 0; i < run.steps.size(); ++i) {
    const Step& step = run.steps[i];
    expected[step.peer].push_back(Datagram(i, step.size));
    batch.Add(clients[step.peer], expected[step.peer].back());
  }
  batch.Flush();
  for (std::size_t peer = 0; peer < run.peers; ++peer) {
    for (std::size_t i = 0; i < expected[peer].size(); ++i) {
      if (receivers[peer]->Receive() != expected[peer][i]) {
        ADD_FAILURE() << "peer " << peer << " did not get its datagram " << i << " as sent";
        break;
      }
    }
    EXPECT_TRUE(receivers[peer]->Drained()) << "peer " << peer;
  }
  return {batch.Sent(), batch.Joins()};
}

// What the batch counts: the datagrams it sent itself, not those too large for it.
std::uint64_t BatchedSteps(const BatchCase& run) {
  std::uint64_t batched = 0;
  for (const Step& step : run.steps) batched += step.size <= rivo::kBatchDatagramSize ? 1 : 0;
  return batched;
}

TEST_P(DatagramBatchRuns, EachPeerGetsItsDatagramsExactlyAndInOrder) {
  const auto [sent, joins] = SendAndCheck(GetParam(), false);
  EXPECT_EQ(sent, BatchedSteps(GetParam()));
  EXPECT_TRUE(joins);
}

TEST_P(DatagramBatchRuns, APathThatRefusesJoinedBuffersStillGetsEveryDatagram) {
  const auto [sent, joins] = SendAndCheck(GetParam(), true);
  EXPECT_EQ(sent, BatchedSteps(GetParam()));
}

TEST(DatagramBatch, ARefusedJoinedBufferStopsTheJoining) {
  const auto [sent, joins] = SendAndCheck({"a_peers_pass", 1, PeerRun(0, 25, 352)}, true);
  EXPECT_EQ(sent, 26u);
  EXPECT_FALSE(joins);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DatagramBatchRuns,
    ::testing::Values(
        BatchCase{"one_datagram", 1, {{0, 100}}},
        BatchCase{"a_peers_pass_with_a_short_last", 1, PeerRun(0, 25, 352)},
        BatchCase{"only_full_datagrams", 1, PeerRun(0, 10, 0)},
        BatchCase{"peers_one_after_another", 3,
                  Concat({PeerRun(0, 4, 100), PeerRun(1, 7, 0), PeerRun(2, 2, 40)})},
        BatchCase{"peers_interleaved", 3, Repeat({{0, 592}, {1, 592}, {2, 300}}, 30)},
        BatchCase{
            "a_larger_after_a_smaller_starts_anew", 1, {{0, 100}, {0, 100}, {0, 300}, {0, 300}, {0, 20}}},
        BatchCase{"beyond_one_joined_buffer", 1, PeerRun(0, 150, 1)},
        BatchCase{"beyond_the_batchs_bytes", 4,
                  Concat({PeerRun(0, 200, 8), PeerRun(1, 200, 0), PeerRun(2, 200, 8), PeerRun(3, 30, 0)})},
        BatchCase{"beyond_the_batchs_messages", 100, OnePerPeer(100, 64)},
        BatchCase{"larger_than_a_slot_goes_alone", 2, {{0, 592}, {0, 1500}, {0, 592}, {1, 2000}, {1, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace datagram_batch_test
}  // namespace
}  // namespace vek::test

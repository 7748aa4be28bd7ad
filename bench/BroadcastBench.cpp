// One server broadcasting a chat-sized packet to N loopback connections: packets delivered per
// second, and the server's heap bytes per idle connection.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/NetworkService.h"
#include "testclient/TestServer.h"
#include "wire/Endian.h"
#include "wire/packets/chat.h"

namespace {

using vek::server::NetworkService;
using vek::testclient::TestServer;

// Broadcasts per timed iteration.
constexpr int kBurst = 10;

// glibc's mallinfo2: uordblks is the bytes in chunks malloc has handed out and not yet freed.
std::size_t HeapInUse() {
  return mallinfo2().uordblks;
}

// N plain client sockets that only count the frames they receive, read by one epoll thread. Plain
// sockets keep the clients off the heap, so the heap measures the server alone.
class CountingClients {
 public:
  // Every socket connects while still blocking, then turns non-blocking; a failed connect throws.
  // The reader thread starts only after all streams are set.
  CountingClients(std::uint16_t port, int count) : streams_(count) {
    epoll_ = epoll_create1(0);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int i = 0; i < count; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
        throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
      }
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      streams_[i].fd = fd;
      epoll_event event{};
      event.events = EPOLLIN;
      // The stream's index travels in the event, so the reader finds its Stream without a lookup.
      event.data.u32 = static_cast<std::uint32_t>(i);
      epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
    }
    reader_ = std::thread([this] { Read(); });
  }

  // The reader sees stop_ within one 10 ms epoll wait, and is joined before its sockets close.
  ~CountingClients() {
    stop_ = true;
    reader_.join();
    for (const auto& stream : streams_) close(stream.fd);
    close(epoll_);
  }

  // Acquire pairs with the reader's release add, so a count seen covers the bytes read before it.
  std::uint64_t Frames() const { return frames_.load(std::memory_order_acquire); }

 private:
  // One stream's framing progress: bytes of a length word split across reads, and body bytes still
  // due.
  struct Stream {
    int fd = -1;
    std::uint8_t length[4]{};
    int length_have = 0;
    std::uint32_t body_left = 0;
  };

  // Each ready socket is read until read returns 0 or fails, which for a non-blocking socket ends
  // on an empty buffer; counts are published once per wake.
  void Read() {
    std::vector<epoll_event> events(256);
    std::vector<std::uint8_t> buffer(256 * 1024);
    while (!stop_) {
      const int ready = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 10);
      std::uint64_t frames = 0;
      for (int e = 0; e < ready; ++e) {
        Stream& stream = streams_[events[e].data.u32];
        for (;;) {
          const ssize_t n = read(stream.fd, buffer.data(), buffer.size());
          if (n <= 0) break;
          frames += Consume(stream, buffer.data(), static_cast<std::size_t>(n));
        }
      }
      frames_.fetch_add(frames, std::memory_order_release);
    }
  }

  // The length word counts itself, so a word of 100 is followed by 96 body bytes; a frame is
  // counted when they have all passed.
  static std::uint64_t Consume(Stream& s, const std::uint8_t* p, std::size_t n) {
    std::uint64_t frames = 0;
    while (n > 0) {
      if (s.body_left > 0) {
        const std::size_t k = std::min<std::size_t>(n, s.body_left);
        p += k;
        n -= k;
        s.body_left -= static_cast<std::uint32_t>(k);
        if (s.body_left == 0) ++frames;
        continue;
      }
      s.length[s.length_have++] = *p++;
      --n;
      if (s.length_have == 4) {
        s.length_have = 0;
        s.body_left = quorvex::load_le<std::uint32_t>(s.length) - 4;
        // A length of exactly 4 has no body, so that frame counts at once.
        if (s.body_left == 0) ++frames;
      }
    }
    return frames;
  }

  std::vector<Stream> streams_;
  int epoll_ = -1;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> frames_{0};
};

void BM_BroadcastChat(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  auto network = std::make_shared<NetworkService>();
  {
    vek::testclient::TestServerOptions options;
    // The server draws ids from the network service and lists connections in its registry, so the
    // connections it accepts are the ones network lists and broadcasts to.
    options.next_id = [network] { return network->NextConnectionId(); };
    options.registry = &network->Registry();
    TestServer server(options);

    // Taken before any client connects: the growth up to the moment all are accepted, divided by
    // count, is the per-connection figure; 2,000,000 bytes over 1,000 connections gives 2,000.
    const std::size_t heap_before = HeapInUse();
    CountingClients clients(server.Port(), count);
    if (!TestServer::WaitUntil(
            [&] { return network->Connections().size() == static_cast<std::size_t>(count); })) {
      state.SkipWithError("not every client was accepted");
      return;
    }
    const double per_connection = static_cast<double>(HeapInUse() - heap_before) / count;

    // A chat line as players type them.
    const vek::Packet<vek::packets::chat::ChatMessage> chat({std::string(80, 'c')}, 1);
    std::uint64_t delivered = 0;
    for (auto _ : state) {
      // Every client gets each of the 10 broadcasts: 500 clients need 5,000 more frames.
      const std::uint64_t target = clients.Frames() + static_cast<std::uint64_t>(count) * kBurst;
      for (int i = 0; i < kBurst; ++i) network->Broadcast(chat);
      while (clients.Frames() < target) std::this_thread::yield();
      delivered += static_cast<std::uint64_t>(count) * kBurst;
    }
    state.counters["packets_per_second"] =
        benchmark::Counter(static_cast<double>(delivered), benchmark::Counter::kIsRate);
    state.counters["heap_bytes_per_idle_connection"] = per_connection;

    // Closed while the server still runs, before it is destroyed at the end of this scope.
    for (const auto& connection : network->Connections())
      network->CloseConnection(connection->ConnectionId());
  }
}

BENCHMARK(BM_BroadcastChat)->Arg(100)->Arg(500)->Arg(1000)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

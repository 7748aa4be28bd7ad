#include "loadbots/ReceiveFloor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "loadbots/ThreadCpu.h"

namespace vek::loadbots {

namespace {

// Datagrams per recvmmsg call, as the server's receive thread takes them.
constexpr std::size_t kBatch = 16;
// Room for any datagram the floor is asked about.
constexpr std::size_t kSlotSize = 2048;

}  // namespace

double ReceiveFloorCpuPerDatagram(std::size_t size, std::size_t datagrams, std::size_t ahead) {
  const int receiver = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(receiver, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length);

  std::atomic<std::size_t> received{0};
  std::atomic<bool> sent_all{false};
  double cpu = 0;
  std::thread receive([&] {
    std::vector<std::array<std::uint8_t, kSlotSize>> slots(kBatch);
    std::array<iovec, kBatch> parts{};
    std::array<mmsghdr, kBatch> headers{};
    pollfd ready{receiver, POLLIN, 0};
    const double start = ThreadCpuSeconds();
    while (received.load(std::memory_order_relaxed) < datagrams) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        parts[i] = {slots[i].data(), slots[i].size()};
        headers[i].msg_hdr = {};
        headers[i].msg_hdr.msg_iov = &parts[i];
        headers[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = recvmmsg(receiver, headers.data(), kBatch, MSG_DONTWAIT, nullptr);
      if (n > 0) {
        received.fetch_add(static_cast<std::size_t>(n), std::memory_order_release);
        if (static_cast<std::size_t>(n) == kBatch) continue;
      }
      // A datagram lost on the way would leave the count short for ever: once everything was
      // sent, a quiet 100 ms ends the run.
      if (poll(&ready, 1, 100) == 0 && sent_all.load(std::memory_order_acquire)) break;
    }
    cpu = ThreadCpuSeconds() - start;
  });

  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  const std::vector<std::uint8_t> payload(size, 0x5A);
  std::size_t sent = 0;
  while (sent < datagrams) {
    // A datagram lost on the way would hold the sender here for ever: it waits 100 ms at most.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (sent - received.load(std::memory_order_acquire) >= ahead &&
           std::chrono::steady_clock::now() < give_up) {
    }
    if (sendto(sender, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&address),
               sizeof address) >= 0) {
      ++sent;
    }
  }
  sent_all.store(true, std::memory_order_release);
  receive.join();
  close(sender);
  close(receiver);
  const std::size_t taken = received.load();
  return taken ? cpu / static_cast<double>(taken) : 0;
}

}  // namespace vek::loadbots

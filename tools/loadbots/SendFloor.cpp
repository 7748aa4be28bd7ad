/*
 * Measures the sending thread's CPU time per datagram for a plain sendmmsg loop over loopback. It
 * binds 64 nonblocking receiving sockets to kernel-chosen loopback ports and registers each with
 * one epoll set. A drain thread empties whichever sockets are readable while the calling thread
 * sends batches of up to 64, addressed round robin. The result is the sender's own thread CPU time
 * divided by the count asked for.
 */
#include "loadbots/SendFloor.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "loadbots/ThreadCpu.h"

namespace vek::loadbots {

namespace {

// Receiving sockets the floor loop sends to, in turn, as the broadcaster sends to many players.
constexpr std::size_t kReceivers = 64;
// Datagrams per sendmmsg call, as the server's batch.
constexpr std::size_t kBatch = 64;

}  // namespace

double SendFloorCpuPerDatagram(std::size_t size, std::size_t datagrams) {
  std::vector<int> receivers;
  std::vector<sockaddr_in> addresses(kReceivers);
  const int epoll = epoll_create1(0);
  for (std::size_t i = 0; i < kReceivers; ++i) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in& address = addresses[i];
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    // Port 0 lets the kernel choose; getsockname writes the chosen port back into the address the
    // sender will target.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = fd;
    epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    receivers.push_back(fd);
  }
  std::atomic<bool> stop{false};
  std::thread drain([&] {
    std::array<epoll_event, kReceivers> events{};
    std::vector<std::uint8_t> buffer(65536);
    while (!stop.load()) {
      // The 10 ms timeout lets the drain thread see `stop` within about 10 ms after sending ends.
      const int ready = epoll_wait(epoll, events.data(), static_cast<int>(events.size()), 10);
      for (int e = 0; e < ready; ++e) {
        // The sockets are nonblocking, so recv fails once a socket is empty and the loop moves to
        // the next ready one.
        while (recv(events[e].data.fd, buffer.data(), buffer.size(), 0) > 0) {
        }
      }
    }
  });

  const int sender = socket(AF_INET, SOCK_DGRAM, 0);
  std::vector<std::uint8_t> payload(size, 0x5A);
  std::array<iovec, kBatch> parts{};
  std::array<mmsghdr, kBatch> headers{};
  double cpu = 0;
  std::size_t sent = 0;
  std::size_t next = 0;
  // Only this thread's CPU is charged; the drain thread's receive work stays outside the figure.
  const double start = ThreadCpuSeconds();
  while (sent < datagrams) {
    const std::size_t count = std::min(kBatch, datagrams - sent);
    for (std::size_t i = 0; i < count; ++i) {
      parts[i] = {payload.data(), payload.size()};
      headers[i].msg_hdr = {};
      // `next` runs on across batches, so datagram 70 goes to receiver 70 % 64 = 6.
      headers[i].msg_hdr.msg_name = &addresses[next++ % kReceivers];
      headers[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
      headers[i].msg_hdr.msg_iov = &parts[i];
      headers[i].msg_hdr.msg_iovlen = 1;
    }
    const int n = sendmmsg(sender, headers.data(), static_cast<unsigned>(count), 0);
    // A failed call still advances the count by one, so the loop always ends; a partial send
    // counts only what went.
    sent += n > 0 ? static_cast<std::size_t>(n) : 1;
  }
  cpu = ThreadCpuSeconds() - start;
  stop = true;
  drain.join();
  close(sender);
  for (const int fd : receivers) close(fd);
  close(epoll);
  return cpu / static_cast<double>(datagrams);
}

}  // namespace vek::loadbots

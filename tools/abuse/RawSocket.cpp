/*
 * Implements the bare TCP socket used to abuse the server. It opens nonblocking loopback
 * connections, sends without ever raising SIGPIPE, and detects the server ending a stream by
 * draining reads. WaitUntilClosed polls many held sockets at once and records when each one was
 * closed by the peer.
 */
#include "abuse/RawSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

namespace vek::abuse {

namespace {

[[noreturn]] void Throw(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Clamped to 0..1000 ms, so an overdue deadline gives a zero wait and poll wakes at least once a
// second to recheck.
int Milliseconds(Clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, 1000));
}

}  // namespace

RawSocket RawSocket::Connect(std::uint16_t port, std::chrono::milliseconds timeout) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) Throw("socket");
  // Wrapped at once, so the descriptor is closed by the destructor if any step below throws.
  RawSocket socket(fd);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    // A nonblocking connect usually returns EINPROGRESS. Writability then means it finished, and
    // SO_ERROR tells whether it succeeded.
    if (errno != EINPROGRESS) Throw("connect");
    pollfd p{fd, POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (ready < 0) Throw("poll");
    if (ready == 0) {
      errno = ETIMEDOUT;
      Throw("connect");
    }
    int error = 0;
    socklen_t size = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error != 0) {
      errno = error;
      Throw("connect");
    }
  }
  return socket;
}

RawSocket::~RawSocket() {
  Close();
}

// The moved-from socket is left at -1, so its destructor closes nothing.
RawSocket::RawSocket(RawSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawSocket& RawSocket::operator=(RawSocket&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

bool RawSocket::SendAll(std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    if (fd_ < 0) return false;
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of a signal; partial
    // sends advance the span.
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // The server is not reading: wait a little for room, but never for long.
      pollfd p{fd_, POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
      continue;
    }
    return false;
  }
  return true;
}

bool RawSocket::PeerClosed() {
  if (fd_ < 0) return true;
  std::array<std::uint8_t, 4096> sink{};
  for (;;) {
    // Drains everything waiting. End of stream, or any error other than would-block (such as a
    // reset), counts as closed by the peer.
    const ssize_t n = ::recv(fd_, sink.data(), sink.size(), MSG_DONTWAIT);
    if (n > 0) continue;
    if (n == 0) return true;
    if (errno == EINTR) continue;
    return errno != EAGAIN && errno != EWOULDBLOCK;
  }
}

void RawSocket::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void RawSocket::Reset() {
  if (fd_ < 0) return;
  // A zero linger time makes close reset the connection.
  const linger now{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  Close();
}

// Rebuilds the poll set every round, so sockets closed in the previous round drop out.
std::size_t WaitUntilClosed(std::vector<HeldSocket>& held, Clock::time_point deadline) {
  std::vector<pollfd> polled;
  std::vector<HeldSocket*> owners;
  for (;;) {
    polled.clear();
    owners.clear();
    for (HeldSocket& h : held) {
      if (h.closed) continue;
      if (!h.socket.IsOpen()) {
        // Closed on this side already: nothing more can be learnt about it.
        continue;
      }
      polled.push_back(pollfd{h.socket.Fd(), POLLIN | POLLRDHUP, 0});
      owners.push_back(&h);
    }
    const auto now = Clock::now();
    // Sockets already closed locally are never polled, so they can stay unclosed in the count.
    if (polled.empty() || now >= deadline) break;
    const int ready = ::poll(polled.data(), polled.size(), Milliseconds(deadline - now));
    if (ready < 0 && errno != EINTR) Throw("poll");
    const auto seen = Clock::now();
    for (std::size_t i = 0; ready > 0 && i < polled.size(); ++i) {
      // Readiness may only mean data arrived; PeerClosed drains it and decides.
      if (polled[i].revents == 0) continue;
      HeldSocket& h = *owners[i];
      if (h.socket.PeerClosed()) {
        h.closed = true;
        // Every socket seen in one round gets the same time, taken after poll returned.
        h.closed_at = seen;
        h.socket.Close();
      }
    }
  }
  // Counts every closed socket, including those closed by earlier calls.
  return static_cast<std::size_t>(
      std::count_if(held.begin(), held.end(), [](const HeldSocket& h) { return h.closed; }));
}

}  // namespace vek::abuse

#include "TricklingCrowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace vek::test {

namespace {

using Clock = std::chrono::steady_clock;

// A connect the server's backlog holds up is tried again on the next round.
constexpr timeval kConnectGuard{1, 0};
// How often the crowd looks for cuts and lines due.
constexpr int kRoundMs = 50;

}  // namespace

TricklingCrowd::TricklingCrowd(std::uint16_t port, std::vector<std::string> addresses,
                               std::size_t per_address)
    : port_(port) {
  for (const std::string& from : addresses) {
    for (std::size_t i = 0; i < per_address; ++i) slots_.push_back(Slot{from});
  }
  // Started only once slots_ is full, since Run reads it from the start.
  thread_ = std::thread([this] { Run(); });
}

TricklingCrowd::~TricklingCrowd() {
  // Run checks stop_ between opens and each round; joining first keeps the thread off the sockets
  // closed below.
  stop_ = true;
  thread_.join();
  for (const Slot& slot : slots_) {
    if (slot.fd >= 0) ::close(slot.fd);
  }
}

void TricklingCrowd::Open(Slot& slot) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kConnectGuard, sizeof kConnectGuard);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, slot.from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port_);
  ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  // No blank line follows, so the head stays unfinished.
  static const std::string kRequestLine = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\n";
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0 ||
      ::send(fd, kRequestLine.data(), kRequestLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0) {
    ::close(fd);
    return;
  }
  // Reached only when bind, connect and send all succeeded; any failure leaves fd at -1 for a
  // retry next round.
  slot.fd = fd;
  slot.next_line = Clock::now() + kLinePause;
  ++opened_;
}

void TricklingCrowd::Run() {
  static const std::string kLine = "X-Trickle: a\r\n";
  std::vector<pollfd> polled;
  while (!stop_) {
    for (Slot& slot : slots_) {
      if (stop_) return;
      if (slot.fd < 0) Open(slot);
    }
    polled.clear();
    // Closed slots carry fd -1, which poll skips with revents 0, keeping polled[i] matched to
    // slots_[i].
    for (const Slot& slot : slots_) polled.push_back(pollfd{slot.fd, POLLIN, 0});
    ::poll(polled.data(), polled.size(), kRoundMs);
    const auto now = Clock::now();
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.fd < 0) continue;
      // Any event, whether data, an end or an error, means the server has cut this connection.
      bool cut = polled[i].revents != 0;
      if (!cut && now >= slot.next_line) {
        // A failed send, or one that would block, also counts as a cut.
        cut = ::send(slot.fd, kLine.data(), kLine.size(), MSG_NOSIGNAL | MSG_DONTWAIT) <= 0;
        slot.next_line = now + kLinePause;
      }
      if (cut) {
        ::close(slot.fd);
        slot.fd = -1;
        ++cut_;
      }
    }
  }
}

}  // namespace vek::test

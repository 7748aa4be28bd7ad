/*
 * Listens on a loopback address and serves each accepted connection on its own thread through the
 * given callback. One mutex guards the connection and thread lists and the ending flag, shared by
 * the acceptor and the destructor, which shuts every socket down under it and joins all threads
 * before closing descriptors.
 */
#include "support/RawLoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace vek::test {

RawLoopbackServer::RawLoopbackServer(const std::string& host, Serve serve) : serve_(std::move(serve)) {
  listener_ = ListenOnLoopback(host, port_);
  if (listener_ < 0) throw std::runtime_error("a raw backend could not listen on " + host);
  acceptor_ = std::thread([this] { Accept(); });
}

RawLoopbackServer::~RawLoopbackServer() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
    // Wakes the accept and every send or receive still waiting.
    ::shutdown(listener_, SHUT_RDWR);
    for (const int connection : connections_) ::shutdown(connection, SHUT_RDWR);
  }
  // Acceptor first so servers_ stops growing; descriptors close only after every thread, so none
  // uses a reused number.
  acceptor_.join();
  for (std::thread& server : servers_) server.join();
  for (const int connection : connections_) ::close(connection);
  ::close(listener_);
}

std::size_t RawLoopbackServer::Connections() const {
  std::lock_guard lock(mutex_);
  return connections_.size();
}

bool RawLoopbackServer::Ending() const {
  std::lock_guard lock(mutex_);
  return ending_;
}

void RawLoopbackServer::Accept() {
  for (;;) {
    const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    // Saved at once, before later calls can change errno.
    const int error = errno;
    std::lock_guard lock(mutex_);
    // A connection taken as the end began is closed here, since the destructor's shutdown loop has
    // already run.
    if (ending_) {
      if (connection >= 0) ::close(connection);
      return;
    }
    if (connection < 0) {
      // A client that gave up before it was taken ends nothing; any other failure ends the taking.
      if (error == EINTR || error == ECONNABORTED) continue;
      return;
    }
    connections_.push_back(connection);
    // Pushed under the lock the destructor takes, so it joins this thread and shuts this socket
    // down.
    servers_.emplace_back([this, connection] { serve_(connection); });
  }
}

int ListenOnLoopback(const std::string& host, std::uint16_t& port) {
  sockaddr_storage address{};
  socklen_t length = 0;
  int family = AF_INET;
  if (host.find(':') != std::string::npos) {
    family = AF_INET6;
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    if (::inet_pton(AF_INET6, host.c_str(), &v6.sin6_addr) != 1) return -1;
    length = sizeof(v6);
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(address);
    v4.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &v4.sin_addr) != 1) return -1;
    length = sizeof(v4);
  }
  const int listener = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(listener);
    return -1;
  }
  // getsockname wrote back the bound address, whose port is the assigned one.
  port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(address).sin6_port
                                  : reinterpret_cast<sockaddr_in&>(address).sin_port);
  return listener;
}

bool SendAll(int connection, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    // MSG_NOSIGNAL turns a gone peer into an error rather than SIGPIPE; short sends loop on the
    // rest.
    const ssize_t n = ::send(connection, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace vek::test

#pragma once
// One plain TCP connection to a port of 127.0.0.1 from a given loopback address, for tests that
// speak to the web API byte by byte as hostile clients do.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace vek::test {

class RawConnection {
 public:
  // Guards against a server that stops reading without closing; never reached by a working one.
  static constexpr std::chrono::seconds kGuard{30};

  RawConnection(std::uint16_t port, const std::string& from) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (fd_ < 0) throw std::runtime_error("no socket");
    const timeval timeout{kGuard.count(), 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
      ::close(fd_);
      throw std::runtime_error("cannot connect from " + from);
    }
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  int Fd() const { return fd_; }

  // False when the server has closed or reset the connection (or stopped reading).
  bool Send(const std::string& bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Whether the server has said something (an answer, an end or a reset), waiting for it at most
  // the given time.
  bool Answered(std::chrono::milliseconds wait = std::chrono::milliseconds(0)) const {
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(wait.count())) > 0;
  }
  // Everything until the server closes (or resets) the connection, or the guard runs out.
  std::string ReadToEnd() const {
    std::string text;
    ReadUntilClosed(text);
    return text;
  }
  // Reads into text until the server ends the connection: true for an end or a reset, false when
  // the guard ran out with the connection still open.
  bool ReadUntilClosed(std::string& text) const {
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n > 0) {
        text.append(buffer, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0 || errno != EAGAIN;
    }
  }

 private:
  int fd_;
};

}  // namespace vek::test

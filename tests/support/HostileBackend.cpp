/*
 * Each connection taken by the raw server goes to Serve: it takes the current hostility, reads the
 * request, then either sends the long-reason answer and drains until the client closes, or sends a
 * fixed start and repeats a 64 KiB piece until a send fails. A connection that ended with the
 * client gone, and not with the backend stopping, counts as hung up.
 */
#include "support/HostileBackend.h"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <utility>

namespace vek::test {

namespace {

// The request's head and the body its Content-Length announces, or what came before the client
// stopped sending; a request larger than this is not one the clients under test send.
constexpr std::size_t kMaxRequestBytes = 1024 * 1024;

void ReadRequest(int connection) {
  std::string received;
  char chunk[4096];
  std::size_t wanted = std::string::npos;
  // Reads until the head and its announced body are in, the cap is reached, or the peer closes or
  // errors. With the blank line starting at offset 100 and content-length: 5, wanted becomes 100 +
  // 4 + 5 = 109.
  while (received.size() < std::min(wanted, kMaxRequestBytes)) {
    const ssize_t n = ::recv(connection, chunk, sizeof(chunk), 0);
    if (n <= 0) return;
    received.append(chunk, static_cast<std::size_t>(n));
    const std::size_t end = received.find("\r\n\r\n");
    if (wanted != std::string::npos || end == std::string::npos) continue;
    std::string head = received.substr(0, end);
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::size_t length = head.find("content-length:");
    // The head is lower-cased so any spelling of the header matches; 15 is the length of the field
    // name with its colon, and stoul skips the spaces after it.
    wanted = end + 4 + (length == std::string::npos ? 0 : std::stoul(head.substr(length + 15)));
  }
}

// The bytes sent first, and then again and again without end.
struct Endless {
  std::string first;
  std::string again;
};

Endless EndlessOf(Hostility hostility) {
  const std::string filler(64 * 1024, 'x');
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  switch (hostility) {
    case Hostility::EndlessStatusLine:
      return {"HTTP/1.1 200 ", filler};
    case Hostility::EndlessHeaderLine:
      return {"HTTP/1.1 200 OK\r\nX-Filler: ", filler};
    case Hostility::EndlessHeaders: {
      // Whole header lines of 13 bytes are repeated until they reach at least the filler's 64 KiB,
      // so every piece sent ends on a line break.
      std::string headers;
      while (headers.size() < filler.size()) headers += "X-Filler: x\r\n";
      return {"HTTP/1.1 200 OK\r\n", headers};
    }
    case Hostility::EndlessChunkSizeLine:
      return {chunked, std::string(filler.size(), '0')};
    case Hostility::EndlessChunkExtension:
      return {chunked + "1;", filler};
    case Hostility::LongReasonPhrase:
      break;
  }
  return {};
}

}  // namespace

const char* NameOf(Hostility hostility) {
  switch (hostility) {
    case Hostility::LongReasonPhrase:
      return "a long reason phrase";
    case Hostility::EndlessStatusLine:
      return "an endless status line";
    case Hostility::EndlessHeaderLine:
      return "an endless header line";
    case Hostility::EndlessHeaders:
      return "endless headers";
    case Hostility::EndlessChunkSizeLine:
      return "an endless chunk-size line";
    case Hostility::EndlessChunkExtension:
      return "an endless chunk extension";
  }
  return "?";
}

HostileBackend::HostileBackend(Hostility hostility, std::size_t reason_bytes)
    : hostility_(hostility),
      reason_bytes_(reason_bytes),
      server_("127.0.0.1", [this](int connection) { Serve(connection); }) {}

void HostileBackend::Become(Hostility hostility, std::size_t reason_bytes) {
  std::lock_guard lock(mutex_);
  hostility_ = hostility;
  reason_bytes_ = reason_bytes;
}

std::size_t HostileBackend::Connections() const {
  return server_.Connections();
}

std::size_t HostileBackend::HungUp() const {
  std::lock_guard lock(mutex_);
  return hung_up_;
}

void HostileBackend::Serve(int connection) {
  // Taken once under the lock, so a Become while this connection is served changes only later
  // ones.
  const auto [hostility, reason_bytes] = [this] {
    std::lock_guard lock(mutex_);
    return std::pair(hostility_, reason_bytes_);
  }();
  ReadRequest(connection);
  bool gone = false;
  if (hostility == Hostility::LongReasonPhrase) {
    const std::string answer = "HTTP/1.1 503 " + std::string(reason_bytes, 'x') +
                               "\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n{}";
    if (SendAll(connection, answer)) {
      // Whole: the client's end is its closing, which a read sees as the end of the stream.
      ::shutdown(connection, SHUT_WR);
      char rest[4096];
      while (::recv(connection, rest, sizeof(rest), 0) > 0) {
      }
    }
    gone = true;
  } else {
    const Endless endless = EndlessOf(hostility);
    // A failed send, from the client closing or the backend ending, is the only way out of the
    // endless stream.
    gone = !SendAll(connection, endless.first);
    while (!gone) gone = !SendAll(connection, endless.again);
  }
  // At the backend's own end nobody hung up.
  if (!gone || server_.Ending()) return;
  std::lock_guard lock(mutex_);
  ++hung_up_;
}

}  // namespace vek::test

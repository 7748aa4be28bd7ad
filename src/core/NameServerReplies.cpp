/*
 * Gathers, for one look-up, what c-ares's socket calls and the name servers' replies showed, and
 * at the end turns c-ares's status into a finer Failure. Asking lists the servers that may be
 * asked; Opened and Connected tie each socket to its server and kind; Sent and Received set flags
 * for refusals, truncation and response codes; Closed forgets the socket; Told reads the flags. A
 * socket's events count toward a server only after Opened and Connected have tied it to that
 * server.
 */
#include "core/NameServerReplies.h"

#include <netinet/in.h>

#include <cerrno>

#include "core/NameServers.h"

namespace vek::server {

namespace {

// The key is the raw address bytes (4, or 16 for AF_INET6) with ":" and the port, and port 0
// becomes 53, so Asking with 0 and Connected with 53 give one key for the same server.
std::string ServerKey(int family, const void* address, int port) {
  const std::size_t bytes = family == AF_INET6 ? sizeof(in6_addr) : sizeof(in_addr);
  std::string key(static_cast<const char*>(address), bytes);
  return key + ":" + std::to_string(port == 0 ? kNameServerPort : port);
}

// A reply's response code, when it is a reply; -1 otherwise.
int ResponseCode(const void* reply, ssize_t bytes) {
  // Byte 2 holds the header's QR bit (0x80, set on a reply) and byte 3's low four bits the RCODE.
  // A head of 0x81 then 0x83 gives 3; a text under 4 bytes or with QR clear gives -1.
  constexpr ssize_t kHeadBytes = 4;
  if (bytes < kHeadBytes) return -1;
  const auto* head = static_cast<const unsigned char*>(reply);
  if ((head[2] & 0x80U) == 0) return -1;
  return head[3] & 0x0FU;
}

// The TC bit (0x02 of byte 2) counts only on a text that is a reply.
bool IsTruncated(const void* reply, ssize_t bytes) {
  return ResponseCode(reply, bytes) >= 0 && (static_cast<const unsigned char*>(reply)[2] & 0x02U) != 0;
}

constexpr int kFormErr = 1;
constexpr int kServFail = 2;
constexpr int kNotImp = 4;
constexpr int kRefused = 5;
constexpr int kYxDomain = 6;
constexpr int kNotAuth = 9;

}  // namespace

// Kept in a set, so one server listed twice counts once in NoneReachable.
void NameServerReplies::Asking(int family, const void* address, int port) {
  servers_.insert(ServerKey(family, address, port));
}

// A descriptor number reused after Closed starts again with no server.
void NameServerReplies::Opened(int socket, int type) {
  sockets_[socket] = Socket{"", (type & SOCK_STREAM) == SOCK_STREAM};
}

// Events for sockets not seen in Opened are ignored, and a family other than IPv4 or IPv6 leaves
// the server empty. Only a refused TCP connect is noted here.
void NameServerReplies::Connected(int socket, const sockaddr* address, int result, int error) {
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    found->second.server = ServerKey(AF_INET, &v4->sin_addr, ntohs(v4->sin_port));
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    found->second.server = ServerKey(AF_INET6, &v6->sin6_addr, ntohs(v6->sin6_port));
  }
  if (result != 0 && error == ECONNREFUSED && found->second.tcp) tcp_unreachable_ = true;
}

// Only a failed send with ECONNREFUSED matters. A UDP refusal counts only for a server listed by
// Asking, so NoneReachable is never met through an unlisted one.
void NameServerReplies::Sent(int socket, ssize_t bytes, int error) {
  if (bytes >= 0 || error != ECONNREFUSED) return;
  const auto found = sockets_.find(socket);
  if (found == sockets_.end()) return;
  if (found->second.tcp) {
    tcp_unreachable_ = true;
  } else if (servers_.contains(found->second.server)) {
    unreachable_.insert(found->second.server);
  }
}

// A TCP piece is never read as a reply head: an orderly close (0 bytes) or a reset marks the
// connection closed, and a refusal marks TCP unreachable.
void NameServerReplies::Received(int socket, const void* reply, ssize_t bytes, int error, bool udp) {
  const auto found = sockets_.find(socket);
  if (!udp) {
    if (bytes == 0 || (bytes < 0 && error == ECONNRESET)) tcp_closed_ = true;
    if (bytes < 0 && error == ECONNREFUSED) tcp_unreachable_ = true;
    return;
  }
  if (bytes < 0) {
    if (error == ECONNREFUSED && found != sockets_.end() && servers_.contains(found->second.server)) {
      unreachable_.insert(found->second.server);
    }
    return;
  }
  // NXDOMAIN, success and other codes fall to the default and set nothing.
  if (IsTruncated(reply, bytes)) truncated_ = true;
  switch (ResponseCode(reply, bytes)) {
    case kFormErr:
    case kServFail:
    case kNotImp:
    case kRefused:
      refused_ = true;
      break;
    case kYxDomain:
    case kNotAuth:
      refused_as_none_ = true;
      break;
    default:
      break;
  }
}

void NameServerReplies::Closed(int socket) {
  sockets_.erase(socket);
}

// With no server listed this is false, so a look-up without Asking is never told unreachable.
bool NameServerReplies::NoneReachable() const {
  return !servers_.empty() && unreachable_.size() == servers_.size();
}

// TCP outcomes are tested first, then refusals, then reachability. For example, NoAnswer with
// truncated_ and tcp_closed_ gives ClosedOverTcp. Refusals change only Unreachable, so NoAnswer
// with refused_ stays NoAnswer unless no server was reachable. Unknown after YXDOMAIN or NOTAUTH
// becomes Refused.
NameLookup::Failure NameServerReplies::Told(NameLookup::Failure by_status) const {
  using Failure = NameLookup::Failure;
  switch (by_status) {
    case Failure::Unreachable:
    case Failure::NoAnswer:
      // After an answer too long for UDP the last tries were made over TCP.
      if (truncated_ && tcp_closed_) return Failure::ClosedOverTcp;
      if (truncated_ && tcp_unreachable_) return Failure::UnreachableOverTcp;
      if (by_status == Failure::Unreachable && refused_) return Failure::Refused;
      if (NoneReachable()) return Failure::Unreachable;
      return by_status;
    case Failure::Unknown:
      return refused_as_none_ ? Failure::Refused : Failure::Unknown;
    default:
      return by_status;
  }
}

}  // namespace vek::server

#pragma once
// What one look-up's sockets and the name servers' replies showed, beside c-ares's status word,
// which tells several steps by one word: a look-up whose answer was too long for UDP and then
// failed over TCP, or whose name servers could none be reached, ends as one refused; YXDOMAIN and
// NOTAUTH end as a name unknown; and where two look-ups share a name server's UDP socket, the one
// "port unreachable" the system reports goes to whichever reads or writes first, so the other
// waits for its time-out, as if the name server were silent. The socket calls c-ares makes through
// NameLookup pass through here and tell the step apart.
#include <sys/socket.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>

#include "core/NameLookup.h"

namespace vek::server {

class NameServerReplies {
 public:
  // The name servers the look-up may ask, each by its address and UDP port (0: 53).
  void Asking(int family, const void* address, int port);

  void Opened(int socket, int type);
  void Connected(int socket, const sockaddr* address, int result, int error);
  void Sent(int socket, ssize_t bytes, int error);
  // udp: a datagram, the whole reply; otherwise a piece of a TCP stream.
  void Received(int socket, const void* reply, ssize_t bytes, int error, bool udp);
  void Closed(int socket);

  // Whether every name server the look-up may ask was told unreachable by the system: no try
  // after that can be answered.
  bool NoneReachable() const;

  // The step that failed: as c-ares's status word tells it, unless the sockets and replies tell
  // it better.
  NameLookup::Failure Told(NameLookup::Failure by_status) const;

 private:
  std::set<std::string> servers_;
  std::set<std::string> unreachable_;
  // Each socket c-ares opened: its name server (empty until connected) and whether it is TCP.
  struct Socket {
    std::string server;
    bool tcp = false;
  };
  std::map<int, Socket> sockets_;
  bool refused_ = false;          // REFUSED, SERVFAIL, NOTIMP, FORMERR: c-ares tries the next one
  bool refused_as_none_ = false;  // YXDOMAIN, NOTAUTH: c-ares tells them as no such name
  bool truncated_ = false;        // an answer over UDP too long for it (TC)
  bool tcp_unreachable_ = false;
  bool tcp_closed_ = false;
};

}  // namespace vek::server

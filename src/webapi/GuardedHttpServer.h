#pragma once
// The HTTP library's server with each connection served under bounds, so that hostile clients
// cannot take its memory or its workers: a request's head and body are capped in bytes (whatever
// the transfer encoding) and in time, a connection serves a bounded number of requests, and one
// address holds only a few workers at once while the pool has room for many addresses.
#include <httplib.h>

#include <chrono>
#include <cstddef>

#include "webapi/BoundedSocketStream.h"
#include "webapi/ConnectionsPerAddress.h"

namespace vek::server {

// A request line and headers of any honest client fit many times over.
inline constexpr std::size_t kMaxRequestHeadBytes = 16 * 1024;
// The largest body a route takes (the account check's 4 KiB) with room for chunk framing; more is
// never read, let alone stored.
inline constexpr std::size_t kMaxRequestBodyBytes = 8 * 1024;
// Between two bytes of a request, and for each part of an answer to be taken: honest peers on any
// network are far quicker; slow ones only hold a worker.
inline constexpr std::chrono::seconds kHttpReadTimeout{3};
inline constexpr std::chrono::seconds kHttpWriteTimeout{5};
// A whole request must arrive within this, however slowly its bytes trickle in.
inline constexpr std::chrono::seconds kHttpRequestDeadline{10};
// An idle kept-alive connection holds a worker; a server list asks once and goes.
inline constexpr std::chrono::seconds kHttpKeepAliveIdle{2};
inline constexpr std::size_t kMaxRequestsPerConnection = 20;
// Each connection holds a worker for as long as it lasts; one address gets no more than this.
inline constexpr std::size_t kMaxConnectionsPerAddress = 8;
// Several addresses at their bound still leave workers for everybody else.
inline constexpr std::size_t kHttpWorkers = 32;
// A burst of connections waits here rather than in the clients' SYN retries, seconds apart.
inline constexpr int kHttpListenBacklog = 128;

class GuardedHttpServer : public httplib::Server {
 public:
  GuardedHttpServer();

  // The library listens with a backlog of 5; call after binding.
  void WidenListenBacklog();

 private:
  // Called by the library on a worker for each accepted connection; closes it when done.
  bool process_and_close_socket(socket_t socket) override;
  bool Serve(BoundedSocketStream& stream);

  ConnectionsPerAddress connections_{kMaxConnectionsPerAddress};
};

}  // namespace vek::server

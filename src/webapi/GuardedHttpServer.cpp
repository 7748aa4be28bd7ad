/*
 * Serves each connection the HTTP library accepts under this file's bounds. The peer's address is
 * first counted against its per-address bound. An admitted connection is read through a bounded
 * stream for up to a fixed number of requests, while one beyond the bound gets an immediate 503
 * without blocking. Either way the socket is shut down and closed here.
 */
#include "webapi/GuardedHttpServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string_view>

namespace vek::server {

namespace {

// The answer to a connection beyond its address's bound, sent without waiting.
constexpr std::string_view kBusy =
    "HTTP/1.1 503 Service Unavailable\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";

constexpr StreamLimits kLimits{kHttpReadTimeout, kHttpWriteTimeout, kHttpRequestDeadline, kMaxRequestHeadBytes,
                               kMaxRequestBodyBytes};

}  // namespace

GuardedHttpServer::GuardedHttpServer() {
  // The library runs connections on a task queue; this gives it a pool of kHttpWorkers threads
  // instead.
  new_task_queue = [] { return new httplib::ThreadPool(kHttpWorkers); };
  // The library's own bounds, for what it does outside the connections served here.
  set_read_timeout(kHttpReadTimeout);
  set_write_timeout(kHttpWriteTimeout);
  set_keep_alive_max_count(kMaxRequestsPerConnection);
  set_keep_alive_timeout(kHttpKeepAliveIdle.count());
}

void GuardedHttpServer::WidenListenBacklog() {
  const socket_t listening = svr_sock_;
  // Calling listen again on the bound socket only changes its backlog; this is skipped before
  // binding.
  if (listening != INVALID_SOCKET) ::listen(listening, kHttpListenBacklog);
}

bool GuardedHttpServer::process_and_close_socket(socket_t socket) {
  const std::string address = SocketAddressText(socket, true);
  bool served = false;
  // Each successful TryEnter is matched by the Leave after Serve, so the address's count falls
  // again once its connection ends.
  if (connections_.TryEnter(address)) {
    BoundedSocketStream stream(socket, kLimits);
    served = Serve(stream);
    connections_.Leave(address);
  } else {
    ::send(socket, kBusy.data(), kBusy.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  }
  ::shutdown(socket, SHUT_RDWR);
  ::close(socket);
  return served;
}

bool GuardedHttpServer::Serve(BoundedSocketStream& stream) {
  // Lets an idle wait end early once the library marks its listening socket invalid.
  const auto stopping = [this] { return svr_sock_ == INVALID_SOCKET; };
  bool ok = false;
  for (std::size_t served = 0; served < kMaxRequestsPerConnection; ++served) {
    if (!stream.WaitForRequest(kHttpKeepAliveIdle, stopping)) break;
    stream.BeginRequest();
    bool closed = false;
    // The second argument tells the library this is the connection's last request, so it answers
    // with close. For example, at served 19, 19 + 1 == 20 ends the connection.
    ok = process_request(stream, served + 1 == kMaxRequestsPerConnection, closed, [](httplib::Request&) {});
    if (!ok || closed || stream.Spent()) break;
  }
  return ok;
}

}  // namespace vek::server

#include "support/BindOnLoopback.h"

#include <httplib.h>
#include <sys/socket.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace vek::test {

std::uint16_t BindOnLoopback(httplib::Server& server, const std::string& what) {
  int listening = -1;
  // The library hands only its listening socket to these options, before binding it.
  server.set_socket_options([&listening](int socket) {
    httplib::default_socket_options(socket);
    listening = socket;
  });
  const int port = server.bind_to_any_port("127.0.0.1");
  // Nothing may call back into this frame once it is gone.
  server.set_socket_options(httplib::default_socket_options);
  if (port <= 0 || listening < 0) throw std::runtime_error(what + ": no port to bind");
  // Listening again on a listening socket only sets its queue anew.
  if (::listen(listening, SOMAXCONN) != 0)
    throw std::system_error(errno, std::generic_category(), what + ": listen");
  return static_cast<std::uint16_t>(port);
}

}  // namespace vek::test

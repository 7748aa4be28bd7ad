#include "support/LoopbackHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace vek::test {

std::unique_ptr<httplib::Client> LoopbackHttpClient(std::uint16_t port, const std::string& from) {
  auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
  // Runs before each connect; the zeroed port leaves the source port to the kernel.
  client->set_socket_options([from](int socket) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    ::bind(socket, reinterpret_cast<sockaddr*>(&local), sizeof local);
  });
  return client;
}

}  // namespace vek::test

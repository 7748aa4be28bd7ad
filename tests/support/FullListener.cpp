/*
 * Fills a loopback listener's accept queue with one connection it never accepts, so later connects
 * get no answer. The port is chosen by the system and read back, and a failed bind, listen, lookup
 * or connect is reported as a test failure and stops the constructor there.
 */
#include "support/FullListener.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vek::test {

FullListener::FullListener() {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  // Binding port 0 lets the system pick; getsockname writes the chosen port into address, which
  // the filler then connects to.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener_, 0) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ADD_FAILURE() << "listener";
    return;
  }
  port_ = ntohs(address.sin_port);
  // A backlog of 0 holds one connection: this one, never accepted.
  filler_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(filler_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ADD_FAILURE() << "filler connect";
    return;
  }
  pollfd queued{listener_, POLLIN, 0};
  if (::poll(&queued, 1, 10'000) != 1) ADD_FAILURE() << "filler never queued";
}

FullListener::~FullListener() {
  Close();
  if (filler_ >= 0) ::close(filler_);
}

void FullListener::Close() {
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
}

}  // namespace vek::test

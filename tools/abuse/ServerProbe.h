#pragma once
// The well-behaved client of the abuse runs: it checks that the server still accepts a
// connection and acts on what it is sent.
//
// Before sign-in the server answers little, so the probe asks for the one reaction that every
// state of the server gives: it sends a packet of an unused type (ignored), then a handshake
// without a hardware id, which the sign-in refuses with HandshakeRefused and a close. When no
// answer comes (no sign-in handler), it sends a keep-alive tick, which ends a connection that is
// not signed in. Either way the server has read, dispatched and acted within the time-out.
#include <chrono>
#include <cstdint>
#include <string>

namespace vek::abuse {

struct ProbeResult {
  bool served = false;
  // What the server did, or why the probe failed.
  std::string detail;
  std::chrono::milliseconds took{0};
};

struct ProbeOptions {
  // Longest wait for the connection and for the server's reaction.
  std::chrono::milliseconds timeout{10'000};
  // How long to wait for an answer to the handshake before falling back on the keep-alive tick.
  std::chrono::milliseconds answer_wait{500};
};

ProbeResult ProbeServer(std::uint16_t port, const ProbeOptions& options);

}  // namespace vek::abuse

/*
 * Checks that the server still reacts to a fresh client while abuse is in place, and reports what
 * it saw. ProbeServer connects a TestClient to the loopback address and hands it to Probe, which
 * sends a frame of an unused type and then a handshake. Probe then waits only answer_wait for a
 * reply and branches three ways: an answer followed by a close, a close with no answer, or
 * silence, which it follows with a keep-alive tick and a final wait for the close. The served flag
 * travels back through a reference into the ProbeResult. Any exception from connecting or sending
 * turns into an unserved result.
 */
#include "abuse/ServerProbe.h"

#include <exception>

#include <fmt/format.h>

#include "testclient/TestClient.h"
#include "wire/packets/core.h"
#include "wire/packets/login.h"

namespace vek::abuse {

namespace {

using testclient::TestClient;

// No packet of the game has this type number, so the server only reads it and goes on.
constexpr std::uint32_t kUnusedPacketType = 4;

// Serialises a bare packet header whose only set field is the unused type, so there is no body for
// the server to decode.
std::vector<std::uint8_t> UnusedTypePacket() {
  PacketHeader header;
  header.type = kUnusedPacketType;
  quorvex::write_stream s;
  s.write(header);
  return s.take();
}

// A reply that fails to decode is reported by its raw type number rather than rethrown, so a
// malformed refusal still gives the report a line.
std::string Describe(const testclient::ReceivedPacket& packet) {
  const auto type = packet.Type();
  try {
    if (type == PacketType::HandshakeRefused) {
      return fmt::format("HandshakeRefused '{}'", packet.Decode<packets::login::HandshakeRefused>().reason);
    }
    if (type == PacketType::NotifyDisconnect) {
      return fmt::format("NotifyDisconnect '{}'", packet.Decode<packets::core::NotifyDisconnect>().reason);
    }
  } catch (const std::exception& e) {
    return fmt::format("packet type {} that does not decode: {}", packet.header.type, e.what());
  }
  return fmt::format("packet type {}", packet.header.type);
}

// On the broken-frame return, served is left as the caller had it; ProbeServer starts it at false.
std::string Probe(TestClient& client, const ProbeOptions& options, bool& served) {
  client.SendFrame(UnusedTypePacket());
  packets::login::HandshakeRequest handshake;
  handshake.username = "abuse-probe";
  client.Send(handshake);

  // The short wait applies only to the first Receive. The full time-out is put back before any
  // WaitClosed, so the close itself gets the whole time-out.
  client.SetTimeout(options.answer_wait);
  const auto asked = std::chrono::steady_clock::now();
  std::optional<testclient::ReceivedPacket> answer;
  try {
    answer = client.Receive();
  } catch (const std::exception& e) {
    return fmt::format("the server sent a broken frame: {}", e.what());
  }
  client.SetTimeout(options.timeout);
  if (answer) {
    served = client.WaitClosed();
    return fmt::format("answered with {}{}", Describe(*answer),
                       served ? ", then closed" : ", but never closed");
  }
  // With answer_wait at 500 ms, an end of stream after 120 ms gives 120 < 500, so it counts as a
  // close. An empty Receive at 500 ms or later means the wait simply ran out.
  if (std::chrono::steady_clock::now() - asked < options.answer_wait) {
    // The stream ended before the wait was over: the server acted on the handshake by closing.
    served = true;
    return "closed on the handshake without an answer";
  }
  try {
    client.Send(packets::core::KeepAliveTick{});
  } catch (const std::exception&) {
    // Closed already: the check below sees it.
  }
  served = client.WaitClosed();
  return served ? "no answer to the handshake; closed after the keep-alive tick"
                : "no answer and no close within the time-out";
}

}  // namespace

// The took time covers connecting as well as the exchange. A failure to connect is reported as
// "failed: ..." with served false.
ProbeResult ProbeServer(std::uint16_t port, const ProbeOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  ProbeResult result;
  try {
    testclient::ClientOptions client_options;
    client_options.timeout = options.timeout;
    TestClient client("127.0.0.1", port, client_options);
    result.detail = Probe(client, options, result.served);
  } catch (const std::exception& e) {
    result.served = false;
    result.detail = fmt::format("failed: {}", e.what());
  }
  result.took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  return result;
}

}  // namespace vek::abuse

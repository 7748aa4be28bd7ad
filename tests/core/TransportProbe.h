#pragma once
// A packet of this test program alone: its handler answers at once with the same packet, whose
// header carries the connection's id. Frames of one connection are handled in order, so the answer
// also tells that every frame sent before it has been handled.
#include <cstdint>
#include <memory>
#include <string_view>

#include "testclient/TestClient.h"
#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

struct Probe {
  std::uint32_t seq = 0;
  static constexpr PacketType packet_type = static_cast<PacketType>(210);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Probe";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("seq", &Probe::seq)); }
};

// Registers the probe's handler, for any connection.
void RegisterProbeHandler(rivo::HandlerSystem& handlers);
// A table with the probe's handler alone.
std::shared_ptr<const rivo::HandlerSystem> ProbeHandlers();

// Sends a probe and waits for its answer; returns the client's connection id.
inline std::uint32_t RoundTrip(testclient::TestClient& client, std::uint32_t seq = 0) {
  client.Send(Probe{seq});
  const auto answer = client.Expect<Probe>();
  if (answer.body.seq != seq) throw std::runtime_error("probe answered out of order");
  return answer.header.connection_id;
}

}  // namespace vek::test

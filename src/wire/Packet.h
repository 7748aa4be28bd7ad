#pragma once
// A packet object: a header and a body. Each body type names its packet type with
// `static constexpr vek::PacketType packet_type` and who sends it with
// `static constexpr vek::Direction direction`; a client body that may come by datagram says so with
// `static constexpr vek::DatagramUse datagram` (Refused when it says nothing).
#include <concepts>
#include <cstdint>
#include <vector>

#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"

namespace vek {

template <class Body>
concept PacketBody = requires {
  { Body::packet_type } -> std::convertible_to<PacketType>;
  { Body::direction } -> std::convertible_to<Direction>;
};

template <PacketBody Body>
constexpr DatagramUse DatagramUseOf() {
  if constexpr (requires { Body::datagram; }) {
    return Body::datagram;
  } else {
    return DatagramUse::Refused;
  }
}

template <PacketBody Body>
struct Packet {
  PacketHeader header;
  Body body;

  explicit Packet(Body body_ = {}, std::uint32_t connection_id = 0) : body(std::move(body_)) {
    header.type = static_cast<std::uint32_t>(Body::packet_type);
    header.connection_id = connection_id;
  }
};

// The header and the body, without the frame length.
template <PacketBody Body>
std::vector<std::uint8_t> SerializePacket(const Packet<Body>& packet) {
  quorvex::write_stream s;
  s.write(packet.header);
  s.write(packet.body);
  return s.take();
}

template <PacketBody Body>
std::vector<std::uint8_t> SerializePacket(const Body& body, std::uint32_t connection_id = 0) {
  return SerializePacket(Packet<Body>(body, connection_id));
}

}  // namespace vek

#pragma once
// Sending a packet in a datagram: the same framing as on TCP (a u32 length that counts itself,
// then the packet), one packet per datagram, to the connection's bound UDP address.
#include <cstdint>
#include <span>

#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"

namespace rivo {

// Sends the packet (header and body) to the connection's UDP peer; false when the connection has
// none yet, in which case nothing is sent. Does not wait for the send.
bool SendDatagram(const DualConnection& connection, std::span<const std::uint8_t> packet);

template <vek::PacketBody Body>
bool SendDatagram(const DualConnection& connection, const vek::Packet<Body>& packet) {
  return SendDatagram(connection, vek::SerializePacket(packet));
}

}  // namespace rivo

/*
 * Builds one datagram from a packet and hands it to the connection's datagram client, returning
 * before the send completes.
 */
#include "wire/rivo/SendDatagram.h"

#include <memory>

#include "wire/Quorvex.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/TransportLimits.h"

namespace rivo {

bool SendDatagram(const DualConnection& connection, std::span<const std::uint8_t> packet) {
  const std::shared_ptr<DatagramClient> client = connection.GetDatagramClient();
  // No UDP peer is bound yet, so nothing is built or sent.
  if (!client) return false;
  quorvex::write_stream datagram;
  // The length word counts itself, so a 10-byte packet is prefixed with 14.
  datagram.put_le(static_cast<std::uint32_t>(packet.size() + kFrameLengthSize));
  datagram.append(packet.data(), packet.size());
  client->Send(std::make_shared<const std::vector<std::uint8_t>>(datagram.take()));
  return true;
}

}  // namespace rivo

#include "wire/rivo/DatagramRouting.h"

#include <vector>

#include "wire/rivo/Addresses.h"
#include "wire/rivo/DatagramClient.h"

namespace rivo {

std::optional<ReceivedDatagram> ReadDatagram(std::span<const std::uint8_t> bytes) {
  ReceivedDatagram datagram{{}, quorvex::read_stream(std::vector<std::uint8_t>(bytes.begin(), bytes.end()))};
  const auto length = datagram.stream.read<std::uint32_t>();
  if (length < bytes.size()) return std::nullopt;
  datagram.header = datagram.stream.read<vek::PacketHeader>();
  return datagram;
}

bool BindIfClaimed(DualConnection& connection, const DatagramConnection& socket,
                   const boost::asio::ip::udp::endpoint& sender, std::uint32_t claimed_id) {
  if (connection.ConnectionId() != claimed_id || connection.GetDatagramClient()) return false;
  if (!SameAddress(connection.PeerAddress(), sender.address())) return false;
  return connection.BindDatagramClient(std::make_shared<DatagramClient>(socket.State(), sender));
}

}  // namespace rivo

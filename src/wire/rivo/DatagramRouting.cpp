#include "wire/rivo/DatagramRouting.h"

#include <vector>

namespace rivo {

std::optional<ReceivedDatagram> ReadDatagram(std::span<const std::uint8_t> bytes) {
  ReceivedDatagram datagram{{}, quorvex::read_stream::view(bytes)};
  const auto length = datagram.stream.read<std::uint32_t>();
  if (length < bytes.size()) return std::nullopt;
  datagram.header = datagram.stream.read<vek::PacketHeader>();
  return datagram;
}

std::shared_ptr<DualConnection> HandleDatagram(ConnectionRegistry& connections, const HandlerSystem& handlers,
                                               const std::shared_ptr<DatagramSocketState>& socket,
                                               const boost::asio::ip::udp::endpoint& sender,
                                               std::span<const std::uint8_t> bytes) {
  std::optional<ReceivedDatagram> datagram = ReadDatagram(bytes);
  if (!datagram) return nullptr;
  const vek::DatagramUse use = handlers.DatagramUseOf(static_cast<vek::PacketType>(datagram->header.type));
  if (use == vek::DatagramUse::Refused) return nullptr;
  // A bound sender's datagrams are its connection's, whatever id they name.
  std::shared_ptr<DualConnection> connection = connections.FindByDatagramPeer(sender);
  if (!connection) connection = connections.BindClaimed(datagram->header.connection_id, sender, socket);
  if (!connection || use == vek::DatagramUse::BindsOnly) return nullptr;
  const HandlerSystem::Handler* handler = handlers.Find(static_cast<vek::PacketType>(datagram->header.type));
  // Nobody's datagrams but a signed-in player's reach a handler that needs one; the rest go as
  // quietly as junk does, not by a raise and its catch, which would cost a flood ten times more.
  if (handler == nullptr) return connection;
  if (!handler->Admits(*connection)) return nullptr;
  handler->Run(*connection, datagram->header, datagram->stream).Settle(*connection);
  return connection;
}

}  // namespace rivo

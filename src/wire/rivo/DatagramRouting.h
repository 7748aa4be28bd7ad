#pragma once
// Which connection a received datagram belongs to, and what is done with it.
//
// A datagram is a u32 length word, the 16-byte header and the body. A datagram from an address
// and port that a connection is bound to belongs to that connection, whatever id it names. Any
// other datagram whose header names an unbound connection's id binds that connection to its
// sender, but only when it comes from the address of the connection's TCP peer: ids are handed
// out one after another, and anybody could otherwise take over another player's UDP side. For the
// same reason an endpoint that is bound already never binds a second connection.
//
// Only the packet types that travel by datagram reach a handler; a keep-alive tick only binds;
// every other type is dropped, so that chat, spawns and the like come only over the player's own
// TCP connection.
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/ip/udp.hpp>

#include "wire/PacketHeader.h"
#include "wire/PacketType.h"
#include "wire/Quorvex.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace rivo {

// The client packet types handled when they arrive by datagram.
inline constexpr std::array kDatagramHandledTypes{vek::PacketType::IncomingSync};
// Binds the sender's address, and is otherwise not handled by datagram.
inline constexpr vek::PacketType kDatagramBindOnlyType = vek::PacketType::KeepAliveTick;

struct ReceivedDatagram {
  vek::PacketHeader header;
  quorvex::read_stream stream;  // just after the header
};

// Reads the length word and the header of a datagram. None when the length word is smaller
// than the datagram (such a datagram is dropped); a datagram too short for its length word and
// header raises the read-past-end text.
std::optional<ReceivedDatagram> ReadDatagram(std::span<const std::uint8_t> bytes);

// Binds connection to sender when it has no UDP peer yet, its id is claimed_id and sender has its
// TCP peer's address; true when it did.
bool BindIfClaimed(DualConnection& connection, const DatagramConnection& socket,
                   const boost::asio::ip::udp::endpoint& sender, std::uint32_t claimed_id);

// Handles one received datagram. find_first(predicate) returns the first listed connection (in
// accept order) for which predicate(DualConnection&) holds, or null. Datagrams must be handled
// one at a time. Returns the connection whose handler ran, or null when none did. Exceptions (a short
// datagram, a throwing handler) pass through to the receive loop, which logs them and goes on.
template <class FindFirst>
std::shared_ptr<DualConnection> HandleDatagram(
    FindFirst&& find_first, const DatagramConnection& socket, const boost::asio::ip::udp::endpoint& sender,
    std::span<const std::uint8_t> bytes,
    std::span<const vek::PacketType> handled_types = kDatagramHandledTypes) {
  std::optional<ReceivedDatagram> datagram = ReadDatagram(bytes);
  if (!datagram) return nullptr;
  const auto type = static_cast<vek::PacketType>(datagram->header.type);
  const bool bind_only = type == kDatagramBindOnlyType;
  if (!bind_only && std::find(handled_types.begin(), handled_types.end(), type) == handled_types.end()) {
    return nullptr;
  }
  const std::uint32_t claimed_id = datagram->header.connection_id;
  std::shared_ptr<DualConnection> connection =
      find_first([&](const DualConnection& candidate) { return candidate.IsDatagramPeer(sender); });
  if (!connection) {
    connection = find_first(
        [&](DualConnection& candidate) { return BindIfClaimed(candidate, socket, sender, claimed_id); });
  }
  if (!connection || bind_only) return nullptr;
  HandlerSystem::Dispatch(*connection, datagram->header, datagram->stream);
  return connection;
}

}  // namespace rivo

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
// What a datagram of each type does follows from its packet's declaration (DatagramUse): only the
// types that travel by datagram reach a handler, a keep-alive tick only binds, and every other type
// is dropped, so that chat, spawns and the like come only over the player's own TCP connection.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include <boost/asio/ip/udp.hpp>

#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"
#include "wire/rivo/ConnectionRegistry.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace rivo {

struct ReceivedDatagram {
  vek::PacketHeader header;
  quorvex::read_stream stream;  // just after the header
};

// Reads the length word and the header of a datagram. None when the length word is smaller
// than the datagram (such a datagram is dropped); a datagram too short for its length word and
// header raises the read-past-end text. The datagram's stream reads the bytes in place: they must
// outlive it.
std::optional<ReceivedDatagram> ReadDatagram(std::span<const std::uint8_t> bytes);

// Handles one received datagram: finds its connection (binding one when the datagram claims it),
// and runs its handler. Datagrams must be handled one at a time. Returns the connection whose
// handler ran, or null when none did. A datagram of a connection that is unknown, bound to
// another sender or not signed in where its handler needs a player is dropped without raising.
// Exceptions (a short datagram, a throwing handler) pass through to the receive loop, which logs
// them and goes on.
// socket is the state of the UDP socket the datagram came in on, through which a newly bound
// connection's datagrams leave.
std::shared_ptr<DualConnection> HandleDatagram(ConnectionRegistry& connections, const HandlerSystem& handlers,
                                               const std::shared_ptr<DatagramSocketState>& socket,
                                               const boost::asio::ip::udp::endpoint& sender,
                                               std::span<const std::uint8_t> bytes);

}  // namespace rivo

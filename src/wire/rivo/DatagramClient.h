#pragma once
// The UDP peer of one connection: the client's address and port as its first matching datagram
// showed them, reached through the server's one UDP socket.
#include <cstdint>
#include <memory>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "wire/rivo/DatagramConnection.h"

namespace rivo {

class DatagramClient {
 public:
  DatagramClient(std::shared_ptr<DatagramSocketState> socket, boost::asio::ip::udp::endpoint remote)
      : socket_(std::move(socket)), remote_(remote) {}

  const boost::asio::ip::udp::endpoint& RemoteEndpoint() const { return remote_; }
  const std::shared_ptr<DatagramSocketState>& Socket() const { return socket_; }

  // Sends one whole datagram (length word included) to the client.
  void Send(std::shared_ptr<const std::vector<std::uint8_t>> datagram) const {
    DatagramConnection::SendTo(socket_, remote_, std::move(datagram));
  }

 private:
  std::shared_ptr<DatagramSocketState> socket_;
  boost::asio::ip::udp::endpoint remote_;
};

}  // namespace rivo

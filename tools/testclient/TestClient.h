#pragma once
// A game client for tests, benchmarks and load tools: one TCP connection and one UDP socket to a
// server, typed packets in both, and a time-out on every wait. Not thread-safe: one thread drives
// one client.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "wire/Packet.h"
#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"

namespace vek::testclient {

inline constexpr std::chrono::milliseconds kDefaultTimeout{10'000};

struct ClientOptions {
  // Local addresses of the two sockets; any address of 127.0.0.0/8 works on loopback.
  std::string tcp_local_address = "127.0.0.1";
  std::string udp_local_address = "127.0.0.1";
  std::chrono::milliseconds timeout = kDefaultTimeout;
  // Packet types Receive passes over, for a test that does not look at them (for example the
  // arrivals and departures a whole server announces to everyone).
  std::vector<PacketType> passed_over;
};

// Both sockets on one loopback address: a client of its own address, as a crowd's members are.
inline ClientOptions From(const std::string& address) {
  ClientOptions options;
  options.tcp_local_address = address;
  options.udp_local_address = address;
  return options;
}

// One packet as received: its header and the bytes after it.
struct ReceivedPacket {
  PacketHeader header;
  std::vector<std::uint8_t> body;

  PacketType Type() const { return static_cast<PacketType>(header.type); }
  template <PacketBody Body>
  Body Decode() const {
    if constexpr (quorvex::field_count_v<Body> == 0) {
      return Body{};
    } else {
      return quorvex::from_bytes<Body>(body);
    }
  }
};

class TestClient {
 public:
  // Connects over TCP and opens the UDP socket towards the same port; throws when it cannot.
  TestClient(const std::string& host, std::uint16_t port, ClientOptions options = {});
  ~TestClient();
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // --- TCP ---
  // Bytes as they are, no framing.
  void SendRaw(std::span<const std::uint8_t> bytes);
  // One frame: the length word, then the packet.
  void SendFrame(std::span<const std::uint8_t> packet);
  template <PacketBody Body>
  void Send(const Packet<Body>& packet) {
    SendFrame(SerializePacket(packet));
  }
  template <PacketBody Body>
  void Send(const Body& body, std::uint32_t connection_id = 0) {
    Send(Packet<Body>(body, connection_id));
  }

  // The next frame, or none when it does not come in time or the stream ends.
  std::optional<ReceivedPacket> Receive();
  // The next frame, which must be of Body's type; throws otherwise.
  template <PacketBody Body>
  Packet<Body> Expect() {
    const auto received = Receive();
    if (!received) throw std::runtime_error("TestClient: no packet arrived");
    if (received->Type() != Body::packet_type) {
      throw std::runtime_error("TestClient: expected packet type " +
                               std::to_string(static_cast<std::uint32_t>(Body::packet_type)) + ", got " +
                               std::to_string(received->header.type));
    }
    Packet<Body> packet(received->Decode<Body>());
    packet.header = received->header;
    return packet;
  }
  // Exactly n bytes of the stream, or none.
  std::optional<std::vector<std::uint8_t>> ReceiveRaw(std::size_t n);
  // Reads and drops whatever comes until the server ends the stream; false when it does not end
  // in time.
  bool WaitClosed();
  // Closes the TCP connection from this side.
  void Close();
  // Ends the TCP connection as the system of a client that crashed does: a reset, no orderly close.
  void Reset();
  // Bytes that have reached the TCP socket and that no receive has taken yet.
  std::size_t Unread() const;
  // Whether a send or receive has found the TCP stream at its end (closed or reset); a time-out is
  // no end.
  bool Ended() const { return ended_; }

  // --- UDP ---
  void SendRawDatagram(std::span<const std::uint8_t> bytes);
  // One datagram: the length word (the packet size plus 4), then the packet.
  void SendDatagramPacket(std::span<const std::uint8_t> packet);
  template <PacketBody Body>
  void SendDatagram(const Packet<Body>& packet) {
    SendDatagramPacket(SerializePacket(packet));
  }
  // Sends the keep-alive tick by datagram with the given id, which binds this UDP socket to that
  // connection on the server.
  void BindUdp(std::uint32_t connection_id);
  std::optional<std::vector<std::uint8_t>> ReceiveRawDatagram();
  // The next datagram's packet (after its length word), or none.
  std::optional<ReceivedPacket> ReceiveDatagram();

  boost::asio::ip::tcp::endpoint LocalTcpEndpoint() const;
  boost::asio::ip::udp::endpoint LocalUdpEndpoint() const;
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  template <class Start>
  boost::system::error_code Run(Start&& start, std::size_t& bytes);
  std::optional<ReceivedPacket> ReceiveOne();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::socket tcp_;
  boost::asio::ip::udp::socket udp_;
  boost::asio::ip::udp::endpoint server_udp_;
  std::chrono::milliseconds timeout_;
  std::vector<PacketType> passed_over_;
  bool ended_ = false;
};

}  // namespace vek::testclient

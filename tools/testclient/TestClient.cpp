/*
 * Wraps Boost.Asio sockets in blocking calls with a time-out: each send or receive starts one
 * asynchronous operation and Run drives the client's private io_context until it completes or the
 * time-out passes. TCP frames and datagrams share one layout: a little-endian 32-bit length that
 * counts its own four bytes, then the packet header and body. The constructor connects before
 * anything else can be called. Only the TCP paths set ended_, and only on a failure other than a
 * time-out.
 */
#include "testclient/TestClient.h"

#include <algorithm>
#include <array>

#include <netinet/in.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "wire/Endian.h"
#include "wire/packets/core.h"

namespace vek::testclient {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;

namespace {

// A frame the client will not believe: the server never sends one this large.
constexpr std::uint32_t kMaxAcceptedFrame = 64 * 1024 * 1024;
// Receive buffer size for one datagram, the most a 16-bit UDP length can carry; the buffer is cut
// down to what arrived.
constexpr std::size_t kMaxDatagram = 65535;

}  // namespace

TestClient::TestClient(const std::string& host, std::uint16_t port, ClientOptions options)
    : tcp_(io_), udp_(io_), timeout_(options.timeout), passed_over_(options.passed_over) {
  const auto server = asio::ip::make_address(host);
  tcp_.open(server.is_v4() ? tcp::v4() : tcp::v6());
  // The port is picked at the connect, not at the bind: there a port still waiting out the close
  // of an earlier connection may be taken again, so that the thousands of a flood test, and of
  // tests side by side, do not use up the loopback's ports. Where the system has no such option
  // the port is picked at the bind as before.
  error_code no_port_option;
  // The error is kept and ignored, so the bind below goes ahead whether or not the option exists.
  tcp_.set_option(asio::detail::socket_option::boolean<IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT>(true),
                  no_port_option);
  // Port 0 leaves the choice of port to the system.
  tcp_.bind(tcp::endpoint(asio::ip::make_address(options.tcp_local_address), 0));
  std::size_t ignored = 0;
  const error_code ec = Run(
      [&](auto handler) {
        // async_connect reports only an error, so the wrapper adds a byte count of 0 to fit Run's
        // handler.
        tcp_.async_connect(tcp::endpoint(server, port),
                           [handler](const error_code& e) mutable { handler(e, 0); });
      },
      ignored);
  // A connect that does not finish in time throws here with timed_out.
  if (ec) throw boost::system::system_error(ec, "TestClient connect");
  // Datagrams go to the same port number as the TCP connection.
  server_udp_ = udp::endpoint(server, port);
  udp_.open(server.is_v4() ? udp::v4() : udp::v6());
  udp_.bind(udp::endpoint(asio::ip::make_address(options.udp_local_address), 0));
}

TestClient::~TestClient() {
  error_code ec;
  tcp_.close(ec);
  udp_.close(ec);
}

// Starts one asynchronous operation and runs the client's context until it completes or the
// time-out passes, in which case the operation is cancelled and timed_out is returned.
template <class Start>
error_code TestClient::Run(Start&& start, std::size_t& bytes) {
  error_code result = asio::error::would_block;
  bool done = false;
  start([&](const error_code& ec, std::size_t n) {
    result = ec;
    bytes = n;
    done = true;
  });
  // The context stops each time it runs out of work, so it must be restarted before every run.
  io_.restart();
  io_.run_for(timeout_);
  if (!done) {
    error_code ignored;
    // Cancelling makes the pending operation complete with an abort, and draining it here keeps
    // its handler from firing later and writing to result, done and bytes after this frame is
    // gone.
    tcp_.cancel(ignored);
    udp_.cancel(ignored);
    io_.restart();
    io_.run();
    return asio::error::timed_out;
  }
  return result;
}

void TestClient::SendRaw(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  const error_code ec = Run(
      [&](auto handler) { asio::async_write(tcp_, asio::buffer(bytes.data(), bytes.size()), handler); }, n);
  // A time-out leaves the stream open, so only other errors mark it ended; both still throw.
  if (ec && ec != asio::error::timed_out) ended_ = true;
  if (ec) throw boost::system::system_error(ec, "TestClient send");
}

void TestClient::SendFrame(std::span<const std::uint8_t> packet) {
  std::vector<std::uint8_t> frame(4 + packet.size());
  // The length counts the word itself: a 10-byte packet is sent with the length 14.
  quorvex::store_le<std::uint32_t>(frame.data(), static_cast<std::uint32_t>(frame.size()));
  std::copy(packet.begin(), packet.end(), frame.begin() + 4);
  SendRaw(frame);
}

std::optional<std::vector<std::uint8_t>> TestClient::ReceiveRaw(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  std::size_t got = 0;
  const error_code ec = Run([&](auto handler) { asio::async_read(tcp_, asio::buffer(bytes), handler); }, got);
  if (ec && ec != asio::error::timed_out) ended_ = true;
  if (ec) return std::nullopt;
  return bytes;
}

std::optional<ReceivedPacket> TestClient::Receive() {
  for (;;) {
    auto received = ReceiveOne();
    // Passed-over types are read and dropped; an empty result (time-out or end) is returned at
    // once.
    if (!received ||
        std::find(passed_over_.begin(), passed_over_.end(), received->Type()) == passed_over_.end()) {
      return received;
    }
  }
}

std::optional<ReceivedPacket> TestClient::ReceiveOne() {
  const auto length_bytes = ReceiveRaw(4);
  if (!length_bytes) return std::nullopt;
  const auto length = quorvex::load_le<std::uint32_t>(length_bytes->data());
  // A frame must hold at least the length word and a header, and one above kMaxAcceptedFrame
  // throws instead of allocating its size.
  if (length < 4 + kPacketHeaderSize || length > kMaxAcceptedFrame) {
    throw std::runtime_error("TestClient: bad frame length " + std::to_string(length));
  }
  // The length word is already read, so a length of 14 reads the remaining 10 bytes.
  const auto packet = ReceiveRaw(length - 4);
  if (!packet) return std::nullopt;
  ReceivedPacket received;
  quorvex::read_stream stream(*packet);
  received.header = stream.read<PacketHeader>();
  received.body.assign(packet->begin() + kPacketHeaderSize, packet->end());
  return received;
}

bool TestClient::WaitClosed() {
  std::array<std::uint8_t, 4096> sink{};
  for (;;) {
    std::size_t n = 0;
    // Whatever arrives is dropped, and the loop goes on until the read fails or times out.
    const error_code ec = Run([&](auto handler) { tcp_.async_read_some(asio::buffer(sink), handler); }, n);
    if (ec == asio::error::timed_out) return false;
    // Any error other than a time-out counts as the stream's end.
    if (ec) {  // end of stream, reset: the server has closed it
      ended_ = true;
      return true;
    }
  }
}

void TestClient::Close() {
  error_code ec;
  tcp_.shutdown(tcp::socket::shutdown_both, ec);
  tcp_.close(ec);
}

void TestClient::Reset() {
  error_code ec;
  // A zero linger makes the close send a reset in place of the orderly shutdown.
  tcp_.set_option(tcp::socket::linger(true, 0), ec);
  tcp_.close(ec);
}

std::size_t TestClient::Unread() const {
  error_code ec;
  return tcp_.available(ec);
}

void TestClient::SendRawDatagram(std::span<const std::uint8_t> bytes) {
  // A synchronous send without a time-out; a failure throws.
  udp_.send_to(asio::buffer(bytes.data(), bytes.size()), server_udp_);
}

void TestClient::SendDatagramPacket(std::span<const std::uint8_t> packet) {
  std::vector<std::uint8_t> datagram(4 + packet.size());
  quorvex::store_le<std::uint32_t>(datagram.data(), static_cast<std::uint32_t>(datagram.size()));
  std::copy(packet.begin(), packet.end(), datagram.begin() + 4);
  SendRawDatagram(datagram);
}

void TestClient::BindUdp(std::uint32_t connection_id) {
  SendDatagram(Packet<packets::core::KeepAliveTick>({}, connection_id));
}

std::optional<std::vector<std::uint8_t>> TestClient::ReceiveRawDatagram() {
  std::vector<std::uint8_t> bytes(kMaxDatagram);
  udp::endpoint from;
  std::size_t n = 0;
  const error_code ec =
      Run([&](auto handler) { udp_.async_receive_from(asio::buffer(bytes), from, handler); }, n);
  // A time-out or error gives no datagram; UDP failures never set ended_.
  if (ec) return std::nullopt;
  bytes.resize(n);
  return bytes;
}

std::optional<ReceivedPacket> TestClient::ReceiveDatagram() {
  const auto bytes = ReceiveRawDatagram();
  if (!bytes) return std::nullopt;
  quorvex::read_stream stream(*bytes);
  // The datagram's length word is skipped, not checked against the number of bytes received.
  stream.read<std::uint32_t>();
  ReceivedPacket received;
  received.header = stream.read<PacketHeader>();
  // The body starts after both the length word and the header.
  received.body.assign(bytes->begin() + 4 + kPacketHeaderSize, bytes->end());
  return received;
}

tcp::endpoint TestClient::LocalTcpEndpoint() const {
  return tcp_.local_endpoint();
}

udp::endpoint TestClient::LocalUdpEndpoint() const {
  return udp_.local_endpoint();
}

}  // namespace vek::testclient

#pragma once
// Names of Boost's network types for headers that only pass them by reference: including
// Boost.Asio for them cost every file that handles a packet about two seconds of compile.
// A file that makes, reads or copies one includes Boost's own header.
namespace boost::system {
class error_code;
}  // namespace boost::system

namespace boost::asio::ip {
class address;
class udp;
template <typename InternetProtocol>
class basic_endpoint;
}  // namespace boost::asio::ip

namespace rivo {

using UdpEndpoint = boost::asio::ip::basic_endpoint<boost::asio::ip::udp>;

}  // namespace rivo

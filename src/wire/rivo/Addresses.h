#pragma once
// Comparing peer addresses: an IPv4 peer may show as an IPv4-mapped IPv6 address on a
// dual-stack socket, and is the same peer either way.
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

namespace rivo {

inline boost::asio::ip::address PlainAddress(const boost::asio::ip::address& address) {
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

inline bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b) {
  return PlainAddress(a) == PlainAddress(b);
}

inline bool SameEndpoint(const boost::asio::ip::udp::endpoint& a, const boost::asio::ip::udp::endpoint& b) {
  return a.port() == b.port() && SameAddress(a.address(), b.address());
}

}  // namespace rivo

/*
 * Reduces an IPv4-mapped IPv6 address to its IPv4 form, so that address text, address comparison
 * and endpoint comparison treat one IPv4 peer alike on either socket family.
 */
#include "wire/rivo/Addresses.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/udp.hpp>

namespace rivo {

boost::asio::ip::address PlainAddress(const boost::asio::ip::address& address) {
  // Only a mapped IPv6 address changes; plain IPv4 and other IPv6 addresses come back unchanged.
  if (address.is_v6() && address.to_v6().is_v4_mapped()) {
    return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
  }
  return address;
}

std::string PlainAddressText(const boost::asio::ip::address& address) {
  return PlainAddress(address).to_string();
}

bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b) {
  return PlainAddress(a) == PlainAddress(b);
}

bool SameEndpoint(const UdpEndpoint& a, const UdpEndpoint& b) {
  return a.port() == b.port() && SameAddress(a.address(), b.address());
}

}  // namespace rivo

#pragma once
// Comparing peer addresses: an IPv4 peer may show as an IPv4-mapped IPv6 address on a
// dual-stack socket, and is the same peer either way.
#include <string>

#include "wire/rivo/NetForward.h"

namespace rivo {

boost::asio::ip::address PlainAddress(const boost::asio::ip::address& address);
// The plain address as text, as the log and the stored identities show it.
std::string PlainAddressText(const boost::asio::ip::address& address);

bool SameAddress(const boost::asio::ip::address& a, const boost::asio::ip::address& b);

bool SameEndpoint(const UdpEndpoint& a, const UdpEndpoint& b);

}  // namespace rivo

#pragma once
// What a backend address holds besides what its setting may hold, read as a URL would be so that
// each part is named for what it is ("credentials", "a query"), and never shown: a key or a
// password written into an address must not reach a log line. One rule says which hosts may be
// called at all, for the start's checks and for the client alike.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/address.hpp>

namespace vek {

// One bit each, in the order a refusal names them.
enum AddressExtra : unsigned {
  kOtherScheme = 1U << 0U,
  kNoScheme = 1U << 1U,
  kScheme = 1U << 2U,
  kCredentials = 1U << 3U,
  kBrackets = 1U << 4U,
  kUnbracketedIpv6 = 1U << 5U,
  kPort = 1U << 6U,
  kPortOutOfRange = 1U << 7U,
  kPath = 1U << 8U,
  kQuery = 1U << 9U,
  kFragment = 1U << 10U,
  kBlanks = 1U << 11U,
  kCharacters = 1U << 12U,
  kDots = 1U << 13U,
  kNoHost = 1U << 14U,
  kUnspecified = 1U << 15U,
  kNumber = 1U << 16U,
  kLongName = 1U << 17U,
  kLongLabel = 1U << 18U,
};

// What keeps a host, as its client is handed it, from being called; 0 when it may be. It may be a
// host name, an IPv4 address written as four numbers between dots, or an IPv6 address without
// brackets (a zone allowed). Never called: an unspecified address (the system connects it to this
// machine), another number (the system's resolver once took "127.1" or "2130706433" for an
// address, a name server would be asked for it now), a number or an address with a closing dot
// (told as the number without it is, an address as a number), a name whose last part is a number
// (no such name is given out), a name no name server can answer. A name's closing dot is the
// root's: such a name is asked as written.
unsigned CallableHostExtras(std::string_view host);

// Whether text may be asked of a name server: a host name as CallableHostExtras takes it.
bool IsHostName(std::string_view text);

// A host setting holds a host name or an address (IPv6 bare, a zone allowed) and nothing else.
unsigned HostSettingExtras(std::string_view value);

// Where an environment address points: its host as the client is handed it (an IPv6 address
// without its brackets) and its port.
struct HostAndPort {
  std::string host;
  std::uint16_t port = 0;
};

// An environment address holds http://host[:port][/]: a host name, an IPv4 address or an IPv6
// address in brackets, and a port of 1 to 65535 (80 when none is written). Either where it points,
// or what else it holds (never none).
std::variant<HostAndPort, unsigned> ReadEnvironmentAddress(std::string_view value);

// An authority's host and port as written: "[v6]:port", "[v6]", "host:port" or "host". Without
// brackets, a host with more than one colon is taken whole and names no port.
struct AuthorityParts {
  std::string_view host;                 // inside the brackets, when there are some
  std::optional<std::string_view> port;  // what follows the port's colon, when one is written
  bool bracketed = false;
  bool unclosed = false;        // a '[' that no ']' closes: the host is all that follows it
  bool after_brackets = false;  // something other than ":port" after the ']'
};
AuthorityParts SplitAuthority(std::string_view authority);

// One to five digits naming a port of 1 to 65535.
std::optional<std::uint16_t> ReadPort(std::string_view digits);

// The extras in words: "a", "a and b", "a, b and c".
std::string ExtrasListed(unsigned extras);

// Whether the address names no machine (0.0.0.0, ::, ::ffff:0.0.0.0): the system connects it to this
// one, so it is never a destination, whether a setting holds it or a name server answers it.
bool IsUnspecified(const boost::asio::ip::address& address);

// Whether no service can have the address, so that a name server's answer of it is never called: an
// unspecified one (IsUnspecified), the broadcast address 255.255.255.255 or a multicast one
// (224.0.0.0/4, ff00::/8), the IPv4 ones also written in IPv6 (::ffff:224.0.0.1).
bool IsNoServiceAddress(const boost::asio::ip::address& address);

// Whether text is an IPv4 address written as four decimal numbers between dots.
bool IsIpv4Address(std::string_view text);

// Whether text is an IPv6 address as the resolver takes it, bare, with a zone or without.
bool IsIpv6Address(std::string_view text);

}  // namespace vek

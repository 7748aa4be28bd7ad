#pragma once
// What a backend address holds besides what its setting may hold, read as a URL would be so that
// each part is named for what it is ("credentials", "a query"), and never shown: a key or a
// password written into an address must not reach a log line.
#include <string>
#include <string_view>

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
};

// A host setting holds a host name or an address (IPv6 bare, a zone allowed) and nothing else.
unsigned HostSettingExtras(std::string_view value);

// An environment address holds http://host[:port][/]: a host name, an IPv4 address or an IPv6
// address in brackets, and a port of 1 to 65535.
unsigned EnvironmentAddressExtras(std::string_view value);

// The extras in words: "a", "a and b", "a, b and c".
std::string ExtrasListed(unsigned extras);

// Whether text is an IPv6 address as the resolver takes it, bare, with a zone or without.
bool IsIpv6Address(std::string_view text);

}  // namespace vek

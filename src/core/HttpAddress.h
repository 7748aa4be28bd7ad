#pragma once
// A backend's address as an owner writes it, http://host[:port][/]: the one form every backend
// setting takes, since the shared client speaks plain HTTP to a host and port and nothing else.
#include <optional>
#include <string>
#include <string_view>

namespace vek::server {

struct HttpAddress {
  // As written: a name, an IPv4 address, or an IPv6 address in its brackets.
  std::string host;
  // One to five digits, when given.
  std::optional<std::string> port;
  // Whether a single '/' closes the address.
  bool trailing_slash = false;
};

// Null unless the whole text is such an address: a host of letters, digits, '.', '_' and '-' (or
// hex digits, ':' and '.' in brackets), nothing after it but the port and the closing '/'.
std::optional<HttpAddress> ParseHttpAddress(std::string_view text);

}  // namespace vek::server

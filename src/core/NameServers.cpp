/*
 * Reads a comma-separated list of name-server addresses into one list in a fixed form, and reads
 * the variable holding such a list once. ReadNameServers hands each part to ReadOne. A part of the
 * wrong form ends the reading at once, while an unspecified address is remembered and reported
 * only after all parts are read, so a later part of the wrong form still wins.
 * CheckNameServersVariable runs this reading on the variable and throws with a message for either
 * fault.
 */
#include "core/NameServers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <boost/asio/ip/address.hpp>

#include "core/AddressExtras.h"

namespace vek::server {

namespace {

// One name server: "a.b.c.d[:port]", "[v6][:port]" or a bare "v6".
std::variant<std::string, NameServersFault> ReadOne(std::string_view item) {
  const AuthorityParts parts = SplitAuthority(item);
  if (parts.unclosed || parts.after_brackets) return NameServersFault::Form;
  // A colon in a host outside brackets marks an IPv6 address written bare.
  const bool v6 = parts.bracketed || parts.host.find(':') != std::string_view::npos;
  // A zone names an interface of this machine, which the list has no way to write.
  const bool parses = v6 ? IsIpv6Address(parts.host) && parts.host.find('%') == std::string_view::npos
                         : IsIpv4Address(parts.host);
  if (!parses) return NameServersFault::Form;
  // With no port written, 53 is used; a port ReadPort cannot read is a fault of form.
  const std::optional<std::uint16_t> number = parts.port ? ReadPort(*parts.port) : kNameServerPort;
  if (!number) return NameServersFault::Form;
  boost::system::error_code not_an_address;
  const boost::asio::ip::address address =
      boost::asio::ip::make_address(std::string(parts.host), not_an_address);
  if (not_an_address) return NameServersFault::Form;
  if (IsUnspecified(address)) return NameServersFault::Unspecified;
  // The host is kept as written and IPv6 is always bracketed again: a bare "::1" gives "[::1]:53".
  return v6 ? fmt::format("[{}]:{}", parts.host, *number) : fmt::format("{}:{}", parts.host, *number);
}

}  // namespace

std::variant<std::string, NameServersFault> ReadNameServers(std::string_view text) {
  std::string list;
  bool unspecified = false;
  // The test begin <= size means an empty text, or one ending in a comma, still hands ReadOne an
  // empty last part.
  for (std::size_t begin = 0; begin <= text.size();) {
    // find gives npos when no comma is left, which min turns into the text's end; begin then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::variant<std::string, NameServersFault> one = ReadOne(text.substr(begin, end - begin));
    begin = end + 1;
    if (const NameServersFault* fault = std::get_if<NameServersFault>(&one)) {
      if (*fault == NameServersFault::Form) return NameServersFault::Form;
      unspecified = true;
      continue;
    }
    list += (list.empty() ? "" : ",") + std::get<std::string>(one);
  }
  if (unspecified) return NameServersFault::Unspecified;
  return list;
}

// The static is filled on the first call only, so later changes to the environment are never seen.
const std::string& NameServersVariable() {
  static const std::string value = [] {
    const char* text = std::getenv(kNameServersVariable);
    return std::string(text != nullptr ? text : "");
  }();
  return value;
}

void CheckNameServersVariable() {
  const std::string& value = NameServersVariable();
  // An empty value counts as unset and is not checked.
  if (value.empty()) return;
  const std::variant<std::string, NameServersFault> read = ReadNameServers(value);
  const NameServersFault* fault = std::get_if<NameServersFault>(&read);
  if (fault == nullptr) return;
  if (*fault == NameServersFault::Unspecified) {
    throw std::runtime_error(fmt::format(
        "{} names an unspecified address (0.0.0.0 or ::), which names no machine to ask: write 127.0.0.1 for a name server on this machine, such as 127.0.0.1:5353; it holds '{}'",
        kNameServersVariable, value));
  }
  throw std::runtime_error(fmt::format(
      "{} must name each name server by its address and port, such as 127.0.0.1:5353 or [::1]:53, several separated by commas and nothing else; it holds '{}'",
      kNameServersVariable, value));
}

}  // namespace vek::server

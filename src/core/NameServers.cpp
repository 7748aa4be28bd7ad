#include "core/NameServers.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "core/AddressExtras.h"

namespace vek::server {

namespace {

constexpr std::uint16_t kNameServerPort = 53;

// One name server: "a.b.c.d[:port]", "[v6][:port]" or a bare "v6".
std::optional<std::string> ReadOne(std::string_view item) {
  std::string_view address = item;
  std::string_view port;
  bool has_port = false;
  bool v6 = false;
  if (item.starts_with('[')) {
    const std::size_t close = item.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address = item.substr(1, close - 1);
    const std::string_view after = item.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    has_port = !after.empty();
    if (has_port) port = after.substr(1);
    v6 = true;
  } else if (item.find(':') != item.rfind(':')) {
    v6 = true;
  } else if (const std::size_t colon = item.find(':'); colon != std::string_view::npos) {
    address = item.substr(0, colon);
    port = item.substr(colon + 1);
    has_port = true;
  }
  // A zone names an interface of this machine, which the list has no way to write.
  const bool parses =
      v6 ? IsIpv6Address(address) && address.find('%') == std::string_view::npos : IsIpv4Address(address);
  if (!parses) return std::nullopt;
  const std::optional<std::uint16_t> number = has_port ? ReadPort(port) : kNameServerPort;
  if (!number) return std::nullopt;
  return v6 ? fmt::format("[{}]:{}", address, *number) : fmt::format("{}:{}", address, *number);
}

}  // namespace

std::optional<std::string> ReadNameServers(std::string_view text) {
  std::string list;
  for (std::size_t begin = 0; begin <= text.size();) {
    const std::size_t end = std::min(text.find(',', begin), text.size());
    const std::optional<std::string> one = ReadOne(text.substr(begin, end - begin));
    if (!one) return std::nullopt;
    list += (list.empty() ? "" : ",") + *one;
    begin = end + 1;
  }
  return list;
}

void CheckNameServersVariable() {
  const char* value = std::getenv(kNameServersVariable);
  if (value == nullptr || *value == '\0' || ReadNameServers(value)) return;
  throw std::runtime_error(fmt::format(
      "{} must name each name server by its address and port, such as 127.0.0.1:5353 or [::1]:53, several "
      "separated by commas and nothing else; it holds '{}'",
      kNameServersVariable, value));
}

}  // namespace vek::server

#include "core/AddressExtras.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/AsciiCase.h"

namespace vek {

namespace {

constexpr std::array<std::pair<AddressExtra, std::string_view>, 19> kExtraWords = {{
    {kOtherScheme, "a scheme other than http://"},
    {kNoScheme, "no http:// in front"},
    {kScheme, "a scheme"},
    {kCredentials, "credentials"},
    {kBrackets, "brackets"},
    {kUnbracketedIpv6, "an IPv6 address without brackets"},
    {kPort, "a port"},
    {kPortOutOfRange, "a port that is not 1 to 65535"},
    {kPath, "a path"},
    {kQuery, "a query"},
    {kFragment, "a fragment"},
    {kBlanks, "blanks or control characters"},
    {kCharacters, "characters no host name has"},
    {kDots, "dots out of place"},
    {kNoHost, "no host"},
    {kUnspecified, "an unspecified address (0.0.0.0 or ::), which names no machine to call"},
    {kNumber,
     "a number that is no dotted address (write four numbers between dots, such as 127.0.0.1, or a host name)"},
    {kLongName, "more than 253 bytes"},
    {kLongLabel, "a part of more than 63 bytes between dots"},
}};

// The most a name server answers for: a name's bytes (its root's last dot aside), and a part's.
constexpr std::size_t kMaxNameBytes = 253;
constexpr std::size_t kMaxLabelBytes = 63;
constexpr int kLastPort = 65535;

bool IsNameCharacter(char c) {
  return server::IsHostNameCharacter(c) || c == '.';
}

// What the system's resolver took for an IPv4 address besides four decimal numbers: "127.1",
// "0x7f.1", "0177.0.0.1", "2130706433".
bool IsOtherNumber(std::string_view text) {
  const std::string address(text);
  in_addr parsed{};
  return ::inet_aton(address.c_str(), &parsed) != 0 && !IsIpv4Address(text);
}

// The address the system connects to this machine, written as text.
bool IsUnspecifiedAddress(std::string_view text) {
  boost::system::error_code not_an_address;
  const boost::asio::ip::address address =
      boost::asio::ip::make_address(std::string(text.substr(0, text.find('%'))), not_an_address);
  return !not_an_address && IsUnspecified(address);
}

// Letters, digits, '-' and '_' in parts between dots; a last dot is the root's.
unsigned NameExtras(std::string_view name) {
  unsigned extras = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    constexpr unsigned char kDelete = 0x7F;
    if (byte <= ' ' || byte == kDelete) {
      extras |= kBlanks;
    } else if (!IsNameCharacter(c)) {
      extras |= kCharacters;
    }
  }
  if (!name.empty() && (name.front() == '.' || name.find("..") != std::string_view::npos)) extras |= kDots;
  const std::string_view without_root = name.ends_with('.') ? name.substr(0, name.size() - 1) : name;
  if (without_root.size() > kMaxNameBytes) extras |= kLongName;
  for (std::size_t begin = 0; begin <= without_root.size();) {
    const std::size_t end = std::min(without_root.find('.', begin), without_root.size());
    if (end - begin > kMaxLabelBytes) extras |= kLongLabel;
    begin = end + 1;
  }
  if (extras == 0 && IsOtherNumber(name)) extras |= kNumber;
  return extras;
}

// The host of a host setting, after any "user:password@": "[address]:port", "name:port" or alone.
// Empty is no service, which the start checks on its own.
unsigned HostExtras(std::string_view host) {
  if (host.empty()) return 0;
  if (host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return kBrackets | NameExtras(host.substr(1));
    const std::string_view after = host.substr(close + 1);
    unsigned extras = kBrackets;
    if (!after.empty()) extras |= after.front() == ':' ? kPort : kCharacters;
    const std::string_view inside = host.substr(1, close - 1);
    if (!IsIpv6Address(inside)) extras |= NameExtras(inside);
    return extras;
  }
  if (IsIpv6Address(host)) return CallableHostExtras(host);
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return CallableHostExtras(host);
  return kPort | NameExtras(host.substr(0, colon));
}

// A URL's parts after its scheme: the authority, and what follows it.
struct UrlTail {
  std::string_view authority;  // credentials included
  unsigned extras = 0;         // kPath, kQuery, kFragment
  bool slash_alone = false;    // a single '/' is all that follows the authority
};

UrlTail SplitAfterScheme(std::string_view value) {
  UrlTail tail;
  const std::size_t authority_end = std::min(value.find_first_of("/?#"), value.size());
  tail.authority = value.substr(0, authority_end);
  std::string_view rest = value.substr(authority_end);
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    tail.extras |= kFragment;
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    tail.extras |= kQuery;
    rest = rest.substr(0, question);
  }
  tail.slash_alone = rest == "/";
  if (!rest.empty()) tail.extras |= kPath;
  return tail;
}

// Strips "user:password@" from an authority, saying whether there was one.
unsigned WithoutCredentials(std::string_view& authority) {
  const std::size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return 0;
  authority.remove_prefix(at + 1);
  return kCredentials;
}

constexpr std::uint16_t kDefaultHttpPort = 80;

// The host and port of an environment address: "[address]:port", "name:port" or the host alone.
unsigned ReadHostAndPort(std::string_view authority, HostAndPort& address) {
  std::string_view host = authority;
  std::optional<std::string_view> port;
  unsigned extras = 0;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return kCharacters;
    host = authority.substr(1, close - 1);
    // A zone would have to be written %25-encoded; no backend sits behind a link-local address.
    if (!IsIpv6Address(host) || host.find('%') != std::string_view::npos) {
      extras |= kCharacters;
    } else {
      extras |= CallableHostExtras(host);
    }
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') extras |= kCharacters;
    if (!after.empty() && after.front() == ':') port = after.substr(1);
  } else {
    const std::size_t colons = std::count(authority.begin(), authority.end(), ':');
    if (colons > 1) return kUnbracketedIpv6;
    if (colons == 1) {
      const std::size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    extras |= CallableHostExtras(host);
  }
  const std::optional<std::uint16_t> number = port ? ReadPort(*port) : kDefaultHttpPort;
  if (!number) extras |= kPortOutOfRange;
  address.host = std::string(host);
  address.port = number.value_or(0);
  return extras;
}

}  // namespace

bool IsIpv4Address(std::string_view text) {
  const std::string address(text);
  in_addr parsed{};
  return ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
}

bool IsIpv6Address(std::string_view text) {
  const std::size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), IsNameCharacter);
}

unsigned CallableHostExtras(std::string_view host) {
  if (host.empty()) return kNoHost;
  if (IsIpv4Address(host) || IsIpv6Address(host)) {
    return IsUnspecifiedAddress(host) ? static_cast<unsigned>(kUnspecified) : 0U;
  }
  return NameExtras(host);
}

bool IsHostName(std::string_view text) {
  return !text.empty() && !IsIpv6Address(text) && CallableHostExtras(text) == 0;
}

std::optional<std::uint16_t> ReadPort(std::string_view digits) {
  constexpr std::size_t kMaxDigits = 5;
  if (digits.empty() || digits.size() > kMaxDigits) return std::nullopt;
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int port = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (port < 1 || port > kLastPort) return std::nullopt;
  return static_cast<std::uint16_t>(port);
}

unsigned HostSettingExtras(std::string_view value) {
  unsigned extras = 0;
  const std::size_t scheme_end = value.find("://");
  if (scheme_end != std::string_view::npos &&
      value.substr(0, scheme_end).find_first_of("/?#@") == std::string_view::npos) {
    extras |= kScheme;
    value.remove_prefix(scheme_end + 3);
  }
  UrlTail tail = SplitAfterScheme(value);
  extras |= tail.extras | WithoutCredentials(tail.authority);
  return extras | HostExtras(tail.authority);
}

std::variant<HostAndPort, unsigned> ReadEnvironmentAddress(std::string_view value) {
  unsigned extras = 0;
  const std::size_t scheme_end = value.find("://");
  if (scheme_end != std::string_view::npos &&
      value.substr(0, scheme_end).find_first_of("/?#@") == std::string_view::npos) {
    // Plain HTTP: the shared client speaks nothing else.
    if (value.substr(0, scheme_end) != "http") extras |= kOtherScheme;
    value.remove_prefix(scheme_end + 3);
  } else {
    extras |= kNoScheme;
  }
  UrlTail tail = SplitAfterScheme(value);
  if (tail.slash_alone) tail.extras &= ~static_cast<unsigned>(kPath);
  extras |= tail.extras | WithoutCredentials(tail.authority);
  HostAndPort address;
  extras |= ReadHostAndPort(tail.authority, address);
  if (extras != 0) return extras;
  return address;
}

std::string ExtrasListed(unsigned extras) {
  std::vector<std::string_view> words;
  for (const auto& [extra, word] : kExtraWords) {
    if ((extras & extra) != 0) words.push_back(word);
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

bool IsUnspecified(const boost::asio::ip::address& address) {
  if (address.is_unspecified()) return true;
  return address.is_v6() && address.to_v6().is_v4_mapped() &&
         boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6()).is_unspecified();
}

}  // namespace vek

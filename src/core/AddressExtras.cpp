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

// A name's last part that is a number names no host (no top-level name is one), and a number or an
// address with the root's closing dot ("127.1.", "10.0.0.5.", "0.0.0.0.") is told as the number
// without it is: a name server, not the system, would be asked for it.
unsigned NumberExtras(std::string_view without_root) {
  if (IsIpv4Address(without_root) && IsUnspecifiedAddress(without_root)) return kUnspecified;
  const std::string_view last = without_root.substr(without_root.rfind('.') + 1);
  const bool last_is_number =
      !last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; });
  return last_is_number || IsOtherNumber(without_root) ? static_cast<unsigned>(kNumber) : 0U;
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
  // A dotted address itself is no name's business here (it may come with a port).
  if (extras == 0 && !IsIpv4Address(name)) extras |= NumberExtras(without_root);
  return extras;
}

// The host of a host setting, after any "user:password@": "[address]:port", "name:port" or alone.
// Empty is no service, which the start checks on its own.
unsigned HostExtras(std::string_view host) {
  if (host.empty()) return 0;
  const AuthorityParts parts = SplitAuthority(host);
  if (!parts.bracketed) {
    return parts.port ? kPort | NameExtras(parts.host) : CallableHostExtras(parts.host);
  }
  unsigned extras = kBrackets;
  if (parts.unclosed) return extras | NameExtras(parts.host);
  if (parts.after_brackets) extras |= kCharacters;
  if (parts.port) extras |= kPort;
  if (!IsIpv6Address(parts.host)) extras |= NameExtras(parts.host);
  return extras;
}

// The scheme in front of "://", taken off the value; nothing when none is written ("://" after a
// '/', '?', '#' or '@' is a path's, a query's or credentials').
std::optional<std::string_view> TakeScheme(std::string_view& value) {
  const std::size_t scheme_end = value.find("://");
  if (scheme_end == std::string_view::npos ||
      value.substr(0, scheme_end).find_first_of("/?#@") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view scheme = value.substr(0, scheme_end);
  value.remove_prefix(scheme_end + 3);
  return scheme;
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
  const AuthorityParts parts = SplitAuthority(authority);
  unsigned extras = 0;
  if (parts.bracketed) {
    if (parts.unclosed) return kCharacters;
    // A zone would have to be written %25-encoded; no backend sits behind a link-local address.
    if (!IsIpv6Address(parts.host) || parts.host.find('%') != std::string_view::npos) {
      extras |= kCharacters;
    } else {
      extras |= CallableHostExtras(parts.host);
    }
    if (parts.after_brackets) extras |= kCharacters;
  } else {
    if (parts.host.find(':') != std::string_view::npos) return kUnbracketedIpv6;
    extras |= CallableHostExtras(parts.host);
  }
  const std::optional<std::uint16_t> number = parts.port ? ReadPort(*parts.port) : kDefaultHttpPort;
  if (!number) extras |= kPortOutOfRange;
  address.host = std::string(parts.host);
  address.port = number.value_or(0);
  return extras;
}

}  // namespace

AuthorityParts SplitAuthority(std::string_view authority) {
  AuthorityParts parts;
  parts.host = authority;
  if (authority.starts_with('[')) {
    parts.bracketed = true;
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) {
      parts.unclosed = true;
      parts.host = authority.substr(1);
      return parts;
    }
    parts.host = authority.substr(1, close - 1);
    const std::string_view after = authority.substr(close + 1);
    if (after.starts_with(':')) {
      parts.port = after.substr(1);
    } else if (!after.empty()) {
      parts.after_brackets = true;
    }
    return parts;
  }
  const std::size_t colon = authority.find(':');
  if (colon != std::string_view::npos && colon == authority.rfind(':')) {
    parts.host = authority.substr(0, colon);
    parts.port = authority.substr(colon + 1);
  }
  return parts;
}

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
  unsigned extras = TakeScheme(value) ? static_cast<unsigned>(kScheme) : 0U;
  UrlTail tail = SplitAfterScheme(value);
  extras |= tail.extras | WithoutCredentials(tail.authority);
  return extras | HostExtras(tail.authority);
}

std::variant<HostAndPort, unsigned> ReadEnvironmentAddress(std::string_view value) {
  unsigned extras = 0;
  if (const std::optional<std::string_view> scheme = TakeScheme(value)) {
    // Plain HTTP: the shared client speaks nothing else.
    if (*scheme != "http") extras |= kOtherScheme;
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

namespace {

// The IPv4 address itself, where an IPv6 one is written for it (::ffff:a.b.c.d).
boost::asio::ip::address Unmapped(const boost::asio::ip::address& address) {
  if (!address.is_v6() || !address.to_v6().is_v4_mapped()) return address;
  return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
}

}  // namespace

bool IsUnspecified(const boost::asio::ip::address& address) {
  return address.is_unspecified() || Unmapped(address).is_unspecified();
}

bool IsNoServiceAddress(const boost::asio::ip::address& address) {
  const boost::asio::ip::address unmapped = Unmapped(address);
  return IsUnspecified(address) || unmapped.is_multicast() ||
         (unmapped.is_v4() && unmapped.to_v4() == boost::asio::ip::address_v4::broadcast());
}

}  // namespace vek

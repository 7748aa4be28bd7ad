#include "core/AddressExtras.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <utility>
#include <vector>

namespace vek {

namespace {

constexpr std::array<std::pair<AddressExtra, std::string_view>, 15> kExtraWords = {{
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
}};

constexpr int kLastPort = 65535;

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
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
  return extras;
}

// The host of a host setting, after any "user:password@": "[address]:port", "name:port" or alone.
unsigned HostExtras(std::string_view host) {
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return kBrackets | NameExtras(host.substr(1));
    const std::string_view after = host.substr(close + 1);
    unsigned extras = kBrackets;
    if (!after.empty()) extras |= after.front() == ':' ? kPort : kCharacters;
    const std::string_view inside = host.substr(1, close - 1);
    if (!IsIpv6Address(inside)) extras |= NameExtras(inside);
    return extras;
  }
  if (IsIpv6Address(host)) return 0;
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return NameExtras(host);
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

// One to five digits naming 1 to 65535.
bool IsPort(std::string_view digits) {
  int port = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, port);
  return !digits.empty() && error == std::errc() && stop == end && digits.front() != '+' && port >= 1 &&
         port <= kLastPort;
}

// The host and port of an environment address: "[address]:port", "name:port" or the host alone.
unsigned HostAndPortExtras(std::string_view authority) {
  std::string_view host = authority;
  std::string_view port;
  bool has_port = false;
  unsigned extras = 0;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return kCharacters;
    host = authority.substr(1, close - 1);
    // A zone would have to be written %25-encoded; no backend sits behind a link-local address.
    if (!IsIpv6Address(host) || host.find('%') != std::string_view::npos) extras |= kCharacters;
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') extras |= kCharacters;
    has_port = !after.empty() && after.front() == ':';
    if (has_port) port = after.substr(1);
  } else {
    const std::size_t colons = std::count(authority.begin(), authority.end(), ':');
    if (colons > 1) return kUnbracketedIpv6;
    if (colons == 1) {
      const std::size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      has_port = true;
    }
    extras |= NameExtras(host);
  }
  if (host.empty()) extras |= kNoHost;
  if (has_port && !IsPort(port)) extras |= kPortOutOfRange;
  return extras;
}

}  // namespace

bool IsIpv6Address(std::string_view text) {
  const std::size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), IsNameCharacter);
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

unsigned EnvironmentAddressExtras(std::string_view value) {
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
  return extras | HostAndPortExtras(tail.authority);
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

}  // namespace vek

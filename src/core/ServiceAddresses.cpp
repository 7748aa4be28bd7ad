/*
 * Checks, when the configuration is read, that each backend host setting holds a host name or
 * address and nothing else. CheckServiceAddresses walks the entries of kSettings in order, reads
 * each value through its accessor and hands it to Extras. Extras splits the value as a URL would
 * be split (scheme, authority, fragment, query, path, then credentials) and returns a set of Extra
 * bits, leaving HostExtras and NameExtras to judge the host that remains. The first nonzero set
 * becomes a runtime_error, and Refusal builds its text from the bits alone, naming them through
 * kExtraWords.
 */
#include "core/ServiceAddresses.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vek {

namespace {

using server::CoreServerConfig;

struct ServiceAddressSetting {
  std::string_view name;
  std::string_view port;  // the setting that holds its port
  // Where credentials go instead.
  std::string_view credentials;
  // Reads the host from the config. A captureless lambda converts to this pointer type, which lets
  // kSettings stay constexpr.
  const std::string& (*value)(const CoreServerConfig&);
};

// Checked in this order, so when several settings are wrong only the first one here is named in
// the error.
constexpr std::array kSettings = {
    ServiceAddressSetting{
        "auth.remote.apiUrl", "auth.remote.apiPort",
        "credentials go in auth.remote.apiToken, sent as the Authorization header",
        [](const CoreServerConfig& c) -> const std::string& { return c.auth.remote.apiUrl; }},
    ServiceAddressSetting{"roles.apiUrl", "roles.apiPort",
                          "credentials go in roles.apiToken, sent as the Authorization header",
                          [](const CoreServerConfig& c) -> const std::string& { return c.roles.apiUrl; }},
    ServiceAddressSetting{"career.hostname", "career.port",
                          "credentials go in career.apiToken, sent as the Authorization header",
                          [](const CoreServerConfig& c) -> const std::string& { return c.career.hostname; }},
    ServiceAddressSetting{
        "telemetry.hostname", "telemetry.port", "the telemetry host takes no credentials",
        [](const CoreServerConfig& c) -> const std::string& { return c.telemetry.hostname; }},
    ServiceAddressSetting{
        "watchdog.hostname", "watchdog.port",
        "the keep-alive's credentials go in watchdog.id and watchdog.secret",
        [](const CoreServerConfig& c) -> const std::string& { return c.watchdog.hostname; }},
};

// What a value holds besides a host, in the order the refusal names them.
enum Extra : unsigned {
  kScheme = 1U << 0U,
  kCredentials = 1U << 1U,
  kBrackets = 1U << 2U,
  kPort = 1U << 3U,
  kPath = 1U << 4U,
  kQuery = 1U << 5U,
  kFragment = 1U << 6U,
  kBlanks = 1U << 7U,
  kCharacters = 1U << 8U,
  kDots = 1U << 9U,
};

// Listed walks this array, not the enum, so a flag missing here would still set a bit but would be
// named nowhere in the refusal.
constexpr std::array<std::pair<Extra, std::string_view>, 10> kExtraWords = {{
    {kScheme, "a scheme"},
    {kCredentials, "credentials"},
    {kBrackets, "brackets"},
    {kPort, "a port"},
    {kPath, "a path"},
    {kQuery, "a query"},
    {kFragment, "a fragment"},
    {kBlanks, "blanks or control characters"},
    {kCharacters, "characters no host name has"},
    {kDots, "dots out of place"},
}};

// An IPv6 address as the resolver takes it, bare, with a zone ("fe80::1%eth0") or without.
bool IsIpv6(std::string_view text) {
  // Everything after the first '%' is the zone. With no '%', substr(0, npos) takes the whole text
  // as the address.
  const std::size_t percent = text.find('%');
  const std::string address(text.substr(0, percent));
  in6_addr parsed{};
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  if (percent == std::string_view::npos) return true;
  const std::string_view zone = text.substr(percent + 1);
  if (zone.empty()) return false;
  for (const char c : zone) {
    const bool name_character = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '_' || c == '.';
    if (!name_character) return false;
  }
  return true;
}

// Letters, digits, '-' and '_' in parts between dots; a last dot is the root's.
unsigned NameExtras(std::string_view name) {
  unsigned extras = 0;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    constexpr unsigned char kDelete = 0x7F;
    // Space and every byte below it, plus DEL, count as blanks. Bytes above 0x7F fail the ASCII
    // ranges below and count as other characters.
    if (byte <= ' ' || byte == kDelete) {
      extras |= kBlanks;
    } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                 c == '_' || c == '.')) {
      extras |= kCharacters;
    }
  }
  if (!name.empty() && (name.front() == '.' || name.find("..") != std::string_view::npos)) extras |= kDots;
  return extras;
}

// The host, after any "user:password@", as "[address]:port", "name:port" or alone.
unsigned HostExtras(std::string_view host) {
  // A bracketed host is always flagged, even around a valid address: [::1] gives kBrackets,
  // [::1]:443 adds kPort, and [::1]x adds kCharacters.
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    // With no closing bracket, the rest is judged as a name, so [::1 also gets kCharacters for its
    // colons.
    if (close == std::string_view::npos) return kBrackets | NameExtras(host.substr(1));
    const std::string_view after = host.substr(close + 1);
    unsigned extras = kBrackets;
    if (!after.empty()) extras |= after.front() == ':' ? kPort : kCharacters;
    const std::string_view inside = host.substr(1, close - 1);
    if (!IsIpv6(inside)) extras |= NameExtras(inside);
    return extras;
  }
  // Tried before the colon split, because a bare address such as ::1 or fe80::1%eth0 is full of
  // colons and passes with no bits set.
  if (IsIpv6(host)) return 0;
  const std::size_t colon = host.find(':');
  if (colon == std::string_view::npos) return NameExtras(host);
  // Anything from the first colon on counts as a port, whatever follows it. Only the part before
  // the colon is checked as a name.
  return kPort | NameExtras(host.substr(0, colon));
}

// Read as a URL would be, so that each part is named for what it is.
unsigned Extras(std::string_view value) {
  unsigned extras = 0;
  const std::size_t scheme_end = value.find("://");
  if (scheme_end != std::string_view::npos &&
      value.substr(0, scheme_end).find_first_of("/?#@") == std::string_view::npos) {
    extras |= kScheme;
    value.remove_prefix(scheme_end + 3);
  }
  // An empty value gives an empty authority. HostExtras passes it with no bits, and that is how an
  // unset service gets through.
  const std::size_t authority_end = std::min(value.find_first_of("/?#"), value.size());
  std::string_view rest = value.substr(authority_end);
  // The fragment is cut off first, so a '?' inside it is not taken for a query.
  if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    extras |= kFragment;
    rest = rest.substr(0, hash);
  }
  if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
    extras |= kQuery;
    rest = rest.substr(0, question);
  }
  if (!rest.empty()) extras |= kPath;
  std::string_view authority = value.substr(0, authority_end);
  // rfind takes the last '@', so a password that contains '@' still leaves only the host behind.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    extras |= kCredentials;
    authority.remove_prefix(at + 1);
  }
  return extras | HostExtras(authority);
}

// "a", "a and b", "a, b and c".
std::string Listed(unsigned extras) {
  std::vector<std::string_view> words;
  for (const auto& [extra, word] : kExtraWords) {
    if ((extras & extra) != 0) words.push_back(word);
  }
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    // For three bits set, the result is "a, b and c".
    if (i > 0) out += i + 1 == words.size() ? " and " : ", ";
    out += words[i];
  }
  return out;
}

// The value itself is left out: what it holds besides a host may be a key or a password.
std::string Refusal(const ServiceAddressSetting& setting, unsigned extras) {
  std::string line = "key '" + std::string(setting.name) +
                     "' must hold a host name or address alone, such as accounts.example or 10.0.0.5; its "
                     "value, not repeated here, holds " +
                     Listed(extras);
  if ((extras & kCredentials) != 0) line += "; " + std::string(setting.credentials);
  if ((extras & kPort) != 0) line += "; the port goes in " + std::string(setting.port);
  if ((extras & kBrackets) != 0) line += "; an IPv6 address is written without them";
  return line;
}

}  // namespace

void CheckServiceAddresses(const CoreServerConfig& config) {
  for (const ServiceAddressSetting& setting : kSettings) {
    const unsigned extras = Extras(setting.value(config));
    if (extras != 0) throw std::runtime_error(Refusal(setting, extras));
  }
}

}  // namespace vek

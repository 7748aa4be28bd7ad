#include "core/HttpAddress.h"

#include <cstddef>

namespace vek::server {

namespace {

constexpr std::string_view kScheme = "http://";
constexpr std::size_t kMaxPortDigits = 5;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsNameChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '_' || c == '-';
}

bool IsBracketedChar(char c) {
  return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

// How many characters from the start of text hold, up to the first that does not.
template <class Holds>
std::size_t Span(std::string_view text, Holds holds) {
  std::size_t n = 0;
  while (n < text.size() && holds(text[n])) ++n;
  return n;
}

}  // namespace

std::optional<HttpAddress> ParseHttpAddress(std::string_view text) {
  if (!text.starts_with(kScheme)) return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());

  HttpAddress address;
  std::size_t host_size = 0;
  if (rest.starts_with('[')) {
    const std::size_t inside = Span(rest.substr(1), IsBracketedChar);
    // Example: for "[::1]:80", inside is 3 and rest[4] must be ']', so host_size is 5 and the host
    // keeps its brackets.
    if (inside == 0 || rest.size() < inside + 2 || rest[inside + 1] != ']') return std::nullopt;
    host_size = inside + 2;
  } else {
    host_size = Span(rest, IsNameChar);
    if (host_size == 0) return std::nullopt;
  }
  address.host = std::string(rest.substr(0, host_size));
  rest.remove_prefix(host_size);

  if (rest.starts_with(':')) {
    const std::size_t digits = Span(rest.substr(1), IsDigit);
    if (digits == 0 || digits > kMaxPortDigits) return std::nullopt;
    address.port = std::string(rest.substr(1, digits));
    rest.remove_prefix(digits + 1);
  }
  if (rest.starts_with('/')) {
    address.trailing_slash = true;
    rest.remove_prefix(1);
  }
  if (!rest.empty()) return std::nullopt;
  return address;
}

}  // namespace vek::server

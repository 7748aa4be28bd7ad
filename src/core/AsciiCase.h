#pragma once
// Names match in any letter case as the stores match them (SQLite's NOCASE): only A-Z fold,
// whatever the locale, so a name found in memory is the one a file finds.
#include <algorithm>
#include <string>
#include <string_view>

namespace vek::server {

inline char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The letters and digits of ASCII alone, whatever the locale: the characters a name or a path
// segment may hold as they are.
inline bool IsAsciiLetterOrDigit(char c) {
  const char lower = AsciiLower(c);
  return (lower >= 'a' && lower <= 'z') || (c >= '0' && c <= '9');
}

// The characters of a host name's parts between its dots, whatever the locale.
inline bool IsHostNameCharacter(char c) {
  return IsAsciiLetterOrDigit(c) || c == '-' || c == '_';
}

inline std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

inline bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return AsciiLower(x) == AsciiLower(y); });
}

}  // namespace vek::server

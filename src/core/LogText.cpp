#include "core/LogText.h"

#include <cstdint>

#include <fmt/format.h>

namespace vek::server {

namespace {

// The length of the well-formed UTF-8 sequence at the start of text (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0 when it does not start with one.
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  }
  return length;
}

// The code point of one well-formed sequence.
char32_t CodePoint(std::string_view sequence) {
  const auto byte = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(sequence[i]));
  };
  if (sequence.size() == 2) return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
  if (sequence.size() == 3) return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
}

// Valid text that a terminal or viewer still acts on: the C1 controls (some terminals read U+009B
// as an escape), the line and paragraph separators (a line break to many viewers) and the
// directional embeddings, overrides and isolates (they reorder what follows on the line).
bool IsActedOn(char32_t code_point) {
  return (code_point >= 0x80 && code_point <= 0x9F) || code_point == 0x2028 || code_point == 0x2029 ||
         (code_point >= 0x202A && code_point <= 0x202E) || (code_point >= 0x2066 && code_point <= 0x2069);
}

}  // namespace

std::string EscapeLogText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    // Valid UTF-8 is kept as it is, but for what a viewer acts on; a byte that starts no valid
    // sequence is escaped, so the log stays valid text for whatever reads it.
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        safe += fmt::format("\\x{:02x}", byte);
        continue;
      }
      const std::string_view sequence = text.substr(i, length);
      if (const char32_t code_point = CodePoint(sequence); IsActedOn(code_point)) {
        safe += fmt::format("\\u{:04x}", static_cast<std::uint32_t>(code_point));
      } else {
        safe.append(sequence);
      }
      i += length - 1;
      continue;
    }
    switch (c) {
      case '\n':
        safe += "\\n";
        break;
      case '\r':
        safe += "\\r";
        break;
      case '\t':
        safe += "\\t";
        break;
      case '\\':
        safe += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          safe += fmt::format("\\x{:02x}", byte);
        } else {
          safe += c;
        }
    }
  }
  return safe;
}

}  // namespace vek::server

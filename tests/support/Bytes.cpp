/*
 * Converts between byte vectors and hex text for tests, and makes repeatable filler bytes. Hex
 * reads digits in pairs, high digit first; ToHex writes upper-case pairs split by single spaces,
 * which Hex reads back unchanged. PseudoRandomBytes draws from an mt19937 seeded the same way each
 * time, so equal n and seed give equal bytes.
 */
#include "support/Bytes.h"

#include <random>
#include <stdexcept>

namespace vek::test {

Bytes Hex(std::string_view text) {
  Bytes out;
  // high holds the pair's first digit, -1 when none waits; blanks are skipped even inside a pair,
  // so "0 3" reads as 0x03.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    else if (c == ' ' || c == '\n' || c == ',')
      continue;
    else
      throw std::invalid_argument("bad hex digit");
    if (high < 0) {
      high = v;
    } else {
      // For "4f": 4 * 16 + 15 = 79.
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd number of hex digits");
  return out;
}

std::string ToHex(const Bytes& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

Bytes PseudoRandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  Bytes out(n);
  // Each 32-bit draw keeps only its low 8 bits.
  for (auto& b : out) b = static_cast<std::uint8_t>(gen());
  return out;
}

}  // namespace vek::test

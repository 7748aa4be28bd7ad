/*
 * Computes the SHA-256 digest of bytes or text as lower-case hexadecimal, and checks whether a
 * text has exactly that shape; the text overload hashes the same bytes through the span one.
 */
#include "core/Sha256Hex.h"

#include <openssl/sha.h>

#include <array>

namespace vek {

std::string Sha256Hex(std::span<const unsigned char> bytes) {
  std::array<unsigned char, SHA256_DIGEST_LENGTH> digest{};
  SHA256(bytes.data(), bytes.size(), digest.data());
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    // Each byte gives two characters, high nibble first: the byte 0x3c gives "3" then "c".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0xF]);
  }
  return text;
}

std::string Sha256Hex(std::string_view text) {
  return Sha256Hex(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

bool IsSha256Hex(std::string_view text) {
  if (text.size() != std::size_t{SHA256_DIGEST_LENGTH} * 2) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace vek

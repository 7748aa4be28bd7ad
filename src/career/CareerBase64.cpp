#include "career/CareerBase64.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string>

namespace vek::career {

namespace {

// OpenSSL takes the length of the text as an int.
constexpr std::size_t kMaxTextSize = static_cast<std::size_t>(std::numeric_limits<int>::max()) / 4 * 4;

constexpr std::size_t kGroupChars = 4;  // one base64 group: 4 characters for 3 bytes
constexpr std::size_t kGroupBytes = 3;

}  // namespace

std::vector<std::uint8_t> DecodeCustomizationText(std::string_view input) {
  std::string text;
  text.reserve(input.size());
  for (const char c : input) {
    if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
  }
  if (text.empty()) return {};
  if (text.size() > kMaxTextSize) throw std::length_error("customization text too long");
  text.resize((text.size() + kGroupChars - 1) / kGroupChars * kGroupChars, '=');

  // OpenSSL reads "=" as a zero sextet wherever it stands and gives the bytes of every group;
  // it gives fewer (or -1) when a character is outside the set, as it drops some at the end.
  std::vector<std::uint8_t> bytes(text.size() / kGroupChars * kGroupBytes);
  const int decoded = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != bytes.size()) {
    throw std::runtime_error("attempt to decode a value not in base64 char set");
  }
  const auto padding = static_cast<std::size_t>(std::count(text.end() - kGroupChars, text.end(), '='));
  bytes.resize(bytes.size() - std::min<std::size_t>(padding, 2));
  return bytes;
}

std::string EncodeCustomizationText(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr unsigned kSextetBits = 6;
  constexpr unsigned kSextetMask = 0x3F;
  std::string text;
  text.reserve((bytes.size() * 8 + kSextetBits - 1) / kSextetBits);
  std::uint32_t pending = 0;  // bits not yet written, the oldest highest
  unsigned pending_bits = 0;
  for (const std::uint8_t byte : bytes) {
    pending = (pending << 8) | byte;
    pending_bits += 8;
    while (pending_bits >= kSextetBits) {
      pending_bits -= kSextetBits;
      text.push_back(kAlphabet[(pending >> pending_bits) & kSextetMask]);
    }
  }
  if (pending_bits > 0) text.push_back(kAlphabet[(pending << (kSextetBits - pending_bits)) & kSextetMask]);
  return text;
}

}  // namespace vek::career

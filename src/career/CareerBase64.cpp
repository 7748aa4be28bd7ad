#include "career/CareerBase64.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <string>

namespace vek::career {

namespace {

std::uint32_t SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c - 'A');
  if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 26);
  if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c - '0' + 52);
  if (c == '+') return 62;
  if (c == '/') return 63;
  if (c == '=') return 0;
  throw std::runtime_error("attempt to decode a value not in base64 char set");
}

}  // namespace

std::vector<std::uint8_t> DecodeCustomizationText(std::string_view input) {
  std::string text;
  for (const char c : input) {
    if (!std::isspace(static_cast<unsigned char>(c))) text.push_back(c);
  }
  if (text.empty()) return {};
  while (text.size() % 4 != 0) text.push_back('=');
  std::size_t padding = 0;
  for (std::size_t i = text.size() - 4; i < text.size(); ++i) {
    if (text[i] == '=') {
      ++padding;
      text[i] = 'A';
    }
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const std::uint32_t group = (SextetOf(text[i]) << 18) | (SextetOf(text[i + 1]) << 12) |
                                (SextetOf(text[i + 2]) << 6) | SextetOf(text[i + 3]);
    bytes.push_back(static_cast<std::uint8_t>(group >> 16));
    bytes.push_back(static_cast<std::uint8_t>(group >> 8));
    bytes.push_back(static_cast<std::uint8_t>(group));
  }
  bytes.resize(bytes.size() - std::min<std::size_t>(padding, 2));
  return bytes;
}

}  // namespace vek::career

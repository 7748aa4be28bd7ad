#pragma once
// The base64 form in which the career backend carries customization blocks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vek::career {

// Lenient decoding: white space is dropped, missing "=" padding is accepted, the bytes the padding
// stands for are left out, and an empty text is no bytes. Throws
// std::runtime_error("attempt to decode a value not in base64 char set") on any other character.
std::vector<std::uint8_t> DecodeCustomizationText(std::string_view text);

// The standard alphabet without "=" padding and without line breaks: n bytes give
// ceil(8n / 6) characters.
std::string EncodeCustomizationText(std::span<const std::uint8_t> bytes);

}  // namespace vek::career

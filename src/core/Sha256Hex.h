#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vek {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::span<const unsigned char> bytes);
std::string Sha256Hex(std::string_view text);

}  // namespace vek

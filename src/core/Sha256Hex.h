#pragma once
#include <span>
#include <string>
#include <string_view>

namespace vek {

// SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::span<const unsigned char> bytes);
std::string Sha256Hex(std::string_view text);
// Whether text could be what Sha256Hex gives: anything else never equals a digest.
bool IsSha256Hex(std::string_view text);

}  // namespace vek

#pragma once
// Byte vectors written as hex text in tests: Hex("03 00 00 00 61") and back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek::test {

using Bytes = std::vector<std::uint8_t>;

// Pairs of hex digits; blanks are ignored.
Bytes Hex(std::string_view text);
std::string ToHex(const Bytes& bytes);
// n bytes from a fixed seed, so a failure repeats.
Bytes PseudoRandomBytes(std::size_t n, std::uint32_t seed = 1);

}  // namespace vek::test

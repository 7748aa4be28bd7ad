#pragma once
// The text a hardware id is known by: the identity table and the hardware-id bans store the hash
// of exactly this text, so every build must form it byte for byte the same way.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vek::server {

// The text of a request that carried no hardware id; such a request is refused before it is used.
inline constexpr std::string_view kAbsentHardwareIdText = "<none>";

// Each byte taken as a signed 8-bit number and written "{:02x}": 0x0a gives "0a", but 0xc3 gives
// "-3d" (the negative number's magnitude), not "c3". Stored hashes were made from this form, so it
// is kept rather than corrected.
std::string HardwareIdText(std::span<const std::uint8_t> hwid);

}  // namespace vek::server

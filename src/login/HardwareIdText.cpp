/*
 * Forms a hardware id's text by writing each byte, read as signed, as "{:02x}" hex. For example
 * 0x0a gives "0a" and 0xff gives "-1".
 */
#include "login/HardwareIdText.h"

#include <iterator>

#include <fmt/format.h>

namespace vek::server {

std::string HardwareIdText(std::span<const std::uint8_t> hwid) {
  std::string text;
  for (const std::uint8_t byte : hwid) {
    fmt::format_to(std::back_inserter(text), "{:02x}", static_cast<int>(static_cast<std::int8_t>(byte)));
  }
  return text;
}

}  // namespace vek::server

#include "core/LogText.h"

#include <fmt/format.h>

namespace vek::server {

std::string SafeLogText(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '\n':
        safe += "\\n";
        break;
      case '\r':
        safe += "\\r";
        break;
      case '\t':
        safe += "\\t";
        break;
      case '\\':
        safe += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          safe += fmt::format("\\x{:02x}", byte);
        } else {
          safe += c;
        }
    }
  }
  return safe;
}

}  // namespace vek::server

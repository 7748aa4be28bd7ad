#include "support/HostileLogText.h"

#include <sstream>

namespace vek::test {

const std::vector<HostileLogText>& HostileLogTexts() {
  static const std::string stamp(kForgedStamp);
  static const std::vector<HostileLogText> texts = {
      {"LineFeed", "mal\n" + stamp + " [Vek] [info] x"},
      {"CarriageReturn", "mal\r" + stamp + " [Vek] [info] x"},
      {"Escapes", "mal\x1b[2K\x1b[1G" + stamp + "\x1b]0;t\x07"},
      {"C1Controls", "mal\xc2\x9b" "2K\xc2\x85" + stamp + "\xc2\x9d" "0;t\xc2\x9c"},
      {"TypedBackslashN", "mal\\n" + stamp},
  };
  return texts;
}

bool HasRawControlByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
  }
  return false;
}

bool HasForgedLine(const std::string& text) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kForgedStamp)) return true;
  }
  return false;
}

}  // namespace vek::test

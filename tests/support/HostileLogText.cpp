/*
 * Builds the hostile texts once, each a marker around the forged stamp, and checks log output byte
 * by byte for control bytes and line by line for the stamp at a line start.
 */
#include "support/HostileLogText.h"

#include <sstream>

namespace vek::test {

const std::vector<HostileLogText>& HostileLogTexts() {
  // The stamp as a std::string, so the literals can be joined to it with +.
  static const std::string stamp(kForgedStamp);
  static const std::vector<HostileLogText> texts = {
      {"LineFeed", "mal\n" + stamp + " [Vek] [info] x"},
      {"CarriageReturn", "mal\r" + stamp + " [Vek] [info] x"},
      {"Escapes", "mal\x1b[2K\x1b[1G" + stamp + "\x1b]0;t\x07"},
      {"C1Controls",
       "mal\xc2\x9b"
       "2K\xc2\x85" +
           stamp +
           "\xc2\x9d"
           "0;t\xc2\x9c"},
      {"TypedBackslashN", "mal\\n" + stamp},
      // A viewer's line break, and a reversal that makes the rest of the line read backwards.
      {"LineSeparators", "mal\u2028" + stamp +
                             "\u2029\u202e"
                             "x\u2066"},
  };
  return texts;
}

namespace {

// The two bytes after 0xE2 of U+2028, U+2029, U+202A to U+202E and U+2066 to U+2069.
bool IsLineOrDirectionMark(std::string_view tail) {
  const auto second = static_cast<unsigned char>(tail[0]);
  const auto third = static_cast<unsigned char>(tail[1]);
  return (second == 0x80 && third >= 0xA8 && third <= 0xAE) ||
         (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

}  // namespace

bool HasRawControlByte(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\n') continue;
    if (byte < 0x20 || byte == 0x7F) return true;
    // In UTF-8, U+0080 to U+009F, the C1 controls, are 0xC2 followed by 0x80 to 0x9F; the bounds
    // check keeps the next byte inside text.
    if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return true;
    if (byte == 0xE2 && i + 2 < text.size() && IsLineOrDirectionMark(text.substr(i + 1, 2))) return true;
  }
  return false;
}

bool HasForgedLine(const std::string& text) {
  std::istringstream lines(text);
  // getline splits at line feeds only, so a stamp counts only where it follows a line feed or
  // opens text.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(kForgedStamp)) return true;
  }
  return false;
}

}  // namespace vek::test

#pragma once
// Texts a hostile client sends to forge a log line or repaint the owner's terminal, and the check
// that none of their control bytes reached a log.
#include <string>
#include <string_view>
#include <vector>

namespace vek::test {

// The time stamp the hostile texts forge; no genuine line starts with it.
inline constexpr std::string_view kForgedStamp = "[1999-01-01 00:00:00.000]";

struct HostileLogText {
  const char* name;
  std::string text;
};

// A line feed, a carriage return, terminal escapes (C0 and C1, the C1 line break too), a typed
// backslash-n and the line separators and direction marks a viewer acts on, each before the forged
// stamp; short enough for a user name.
const std::vector<HostileLogText>& HostileLogTexts();

// Whether text holds a control byte other than the line feed that ends each line: C0, DEL, a C1
// control as UTF-8, or a line separator or direction mark raw.
bool HasRawControlByte(std::string_view text);

// Whether a line of text starts with the forged stamp.
bool HasForgedLine(const std::string& text);

}  // namespace vek::test

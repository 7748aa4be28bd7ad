#pragma once
// One log message made safe for one line: control characters (C0, DEL and the C1 range U+0080 to
// U+009F, which some terminals read as an escape), what a viewer shows as a line break or a
// reordering (U+2028, U+2029, U+202A to U+202E, U+2066 to U+2069) and bytes that are not UTF-8
// are written as escapes and the backslash is doubled, so no text can end the line early, forge a
// line of its own, repaint a terminal, turn a line around or pass for an escape. Everything else,
// valid UTF-8 included, is kept.
#include <string>
#include <string_view>

namespace vek::server {

std::string EscapeLogText(std::string_view text);

}  // namespace vek::server

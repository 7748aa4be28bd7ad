#pragma once
// Text that a player controls (a name, a chat line, a command argument, a reason), made safe for
// one log line: control characters and bytes that are not UTF-8 are written as escapes and the
// backslash is doubled, so no text can end the line early, forge a line of its own or pass for an
// escape. Everything else, valid UTF-8 included, is kept as it is.
#include <string>
#include <string_view>

namespace vek::server {

std::string SafeLogText(std::string_view text);

}  // namespace vek::server

#pragma once
// Splits a chat line into command tokens. White space separates tokens; a token that begins with a
// double quote runs to the next unescaped double quote (the quotes are not kept, and inside them a
// backslash makes the next character literal). A quoted token that is never closed is dropped and
// ends the line. Outside quotes, quotes and backslashes are ordinary characters.
#include <string>
#include <string_view>
#include <vector>

namespace vek::server {

std::vector<std::string> TokenizeCommandLine(std::string_view line);

}  // namespace vek::server

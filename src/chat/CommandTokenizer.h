#pragma once
// Splits a chat line into command tokens. White space separates tokens; a token that begins with a
// double quote runs to the next unescaped double quote (the quotes are not kept, and inside them a
// backslash makes the next character literal). A quoted token that is never closed is dropped and
// ends the line. Outside quotes, quotes and backslashes are ordinary characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vek::server {

// One token and where it stood in its line.
struct CommandToken {
  // Quotes and escapes undone.
  std::string text;
  // The offset of its first character in the line: its opening quote when quoted.
  std::size_t begin = 0;
  // The offset just past its last character: past its closing quote when quoted.
  std::size_t end = 0;
  bool quoted = false;
};

std::vector<CommandToken> SplitCommandLine(std::string_view line);
// The tokens' texts alone.
std::vector<std::string> TokenizeCommandLine(std::string_view line);

// The tokens that follow a command's name, with the line they were typed in, so that the last
// argument of a command may take the rest of the line as it was typed.
class CommandArguments {
 public:
  CommandArguments() = default;
  // The tokens of the line after its first skipped ones.
  explicit CommandArguments(std::string_view line, std::size_t skipped = 0);

  std::size_t Size() const { return tokens_.size(); }
  const CommandToken& operator[](std::size_t index) const { return tokens_[index]; }
  // The line as typed from the token's first character to its end, white space at its end left out.
  std::string_view RestFrom(std::size_t index) const;
  // What the line holds after the token, white space at both ends left out: empty when the token
  // ends the line.
  std::string_view After(std::size_t index) const;

 private:
  std::string line_;
  std::vector<CommandToken> tokens_;
};

}  // namespace vek::server

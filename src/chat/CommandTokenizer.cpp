/*
 * Walks the line once, character by character, building tokens with their offsets.
 * TokenizeCommandLine keeps only the texts. CommandArguments keeps its own copy of the line, so
 * those offsets stay valid for RestFrom and After.
 */
#include "chat/CommandTokenizer.h"

#include <algorithm>
#include <cctype>

namespace vek::server {

namespace {

bool IsSpace(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

std::string_view TrimEnd(std::string_view text) {
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace

// For the line say "a\"b" c the tokens are say at [0,3), a"b at [4,10) with quoted set, and c at
// [11,12).
std::vector<CommandToken> SplitCommandLine(std::string_view line) {
  std::vector<CommandToken> tokens;
  std::size_t i = 0;
  while (i < line.size()) {
    if (IsSpace(line[i])) {
      ++i;
      continue;
    }
    CommandToken token;
    token.begin = i;
    if (line[i] == '"') {
      token.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\') {
          // A backslash as the last character leaves closed false, so the token is dropped like an
          // unclosed one.
          if (i == line.size()) break;
          token.text += line[i++];
        } else {
          token.text += c;
        }
      }
      // An unclosed quoted token is never pushed and ends the loop, so nothing after it becomes a
      // token.
      if (!closed) break;
    } else {
      while (i < line.size() && !IsSpace(line[i])) token.text += line[i++];
    }
    token.end = i;
    tokens.push_back(std::move(token));
  }
  return tokens;
}

std::vector<std::string> TokenizeCommandLine(std::string_view line) {
  std::vector<std::string> texts;
  for (CommandToken& token : SplitCommandLine(line)) texts.push_back(std::move(token.text));
  return texts;
}

CommandArguments::CommandArguments(std::string_view line, std::size_t skipped)
    : line_(line), tokens_(SplitCommandLine(line)) {
  // The kept tokens' offsets still refer to the full line, skipped tokens included; min makes
  // skipping more tokens than exist leave none.
  tokens_.erase(tokens_.begin(),
                tokens_.begin() + static_cast<std::ptrdiff_t>(std::min(skipped, tokens_.size())));
}

// index must be below Size(); for a quoted token the result starts at its opening quote.
std::string_view CommandArguments::RestFrom(std::size_t index) const {
  return TrimEnd(std::string_view(line_).substr(tokens_[index].begin));
}

std::string_view CommandArguments::After(std::size_t index) const {
  std::string_view rest = TrimEnd(std::string_view(line_).substr(tokens_[index].end));
  while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
  return rest;
}

}  // namespace vek::server

/*
 * Splits an enumeration's stringised enumerator list into its names and converts between those
 * names and their positions. The position of a name is taken as the enumerator's value.
 */
#include "wire/EnumTable.h"

#include <stdexcept>

namespace vek {
namespace {

// A declared name ends at the first of these (an "= value" or white space after it).
bool is_name_ender(char c) {
  // Newline counts too, since a declared list may span lines.
  return c == '=' || c == ' ' || c == '\t' || c == '\n';
}

// Folds ASCII letters only; other bytes compare as they are.
char fold(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True only when text ends exactly where the name ends: "HW" against "HWID" fails at i == 2,
// because the name goes on while the text is used up.
bool matches(std::string_view raw, std::string_view text, bool ignore_case) {
  for (std::size_t i = 0;; ++i) {
    if (i == raw.size() || is_name_ender(raw[i])) return i == text.size();
    if (i == text.size()) return false;
    const char a = ignore_case ? fold(raw[i]) : raw[i];
    const char b = ignore_case ? fold(text[i]) : text[i];
    if (a != b) return false;
  }
}

}  // namespace

enum_names::enum_names(std::string_view enum_name, std::string_view raw_names) : enum_name_(enum_name) {
  std::size_t start = 0;
  // The <= takes the piece after the last comma as well. For "A, B" the pieces are "A" and " B",
  // which trims to "B". The loop ends once start passes the end.
  while (start <= raw_names.size()) {
    std::size_t comma = raw_names.find(',', start);
    if (comma == std::string_view::npos) comma = raw_names.size();
    std::string_view raw = raw_names.substr(start, comma - start);
    // The preprocessor puts a blank after each comma of the enumerator list.
    while (!raw.empty() && is_name_ender(raw.front())) raw.remove_prefix(1);
    std::size_t end = 0;
    while (end < raw.size() && !is_name_ender(raw[end])) ++end;
    // An empty piece, such as one after a trailing comma, adds no name, so it takes no position.
    if (end > 0) names_.emplace_back(raw.substr(0, end));
    start = comma + 1;
  }
}

const char* enum_names::name_at(std::int64_t index) const {
  // A negative value or one past the last name gives nullptr rather than an index into the list.
  if (index < 0 || static_cast<std::uint64_t>(index) >= names_.size()) return nullptr;
  return names_[static_cast<std::size_t>(index)].c_str();
}

std::size_t enum_names::index_of(std::string_view text, bool ignore_case) const {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // The first match wins, so with ignore_case two names that differ only in case resolve to the
    // earlier one.
    if (matches(names_[i], text, ignore_case)) return i;
  }
  throw std::runtime_error(enum_name_ + (ignore_case ? "::_from_string_nocase: invalid argument"
                                                     : "::_from_string: invalid argument"));
}

}  // namespace vek

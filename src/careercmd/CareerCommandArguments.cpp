/*
 * Parses the numeric arguments of career chat commands. Money and blacklist levels must be plain
 * decimal digits under a ceiling. Selection ids are read loosely: leading blanks, a sign and
 * trailing text are all allowed.
 */
#include "careercmd/CareerCommandArguments.h"

#include <cctype>
#include <stdexcept>
#include <string>

namespace vek::server {

namespace {

bool IsDigit(char c) {
  // The cast to unsigned char keeps bytes above 127 from reaching isdigit as negative values.
  return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

std::optional<career::CareerMoney> ParseCommandMoney(std::string_view token) {
  if (token.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : token) {
    if (!IsDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the sum far below the uint64 limit: at most 2147483647 * 10
    // + 9 before it is rejected.
    if (value > kMaxCommandMoney) return std::nullopt;
  }
  return static_cast<career::CareerMoney>(value);
}

career::CareerMoney ParseMoneyToken(std::string_view token) {
  const auto amount = ParseCommandMoney(token);
  if (!amount) throw std::invalid_argument(std::string(kBadNumberText));
  return *amount;
}

std::uint32_t ParseBinToken(std::string_view token) {
  const auto bin = ParseCommandMoney(token);
  if (!bin) throw std::invalid_argument(std::string(kBadNumberText));
  // The bin is first read as money, so "abc" gives kBadNumberText while "0" or "16" gives
  // kBinRangeText.
  if (*bin < kFirstBin || *bin > kLastBin) throw std::invalid_argument(std::string(kBinRangeText));
  return *bin;
}

std::optional<std::int32_t> ParseSelectionId(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  const std::size_t digits_start = at;
  std::int64_t value = 0;
  for (; at < text.size() && IsDigit(text[at]); ++at) {
    value = value * 10 + (text[at] - '0');
    // Past the 32-bit range already; more digits only go further.
    if (value > std::int64_t{1} << 31) return std::nullopt;
  }
  // A sign with no digits, or text such as "x12", gives none; text after the digits is ignored, so
  // "12abc" gives 12.
  if (at == digits_start) return std::nullopt;
  if (negative) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace vek::server

#pragma once
// The numbers the career commands take from a chat line. Money is read strictly: digits only, no
// sign, so that a typed "-1" never becomes four billion and "+25" is not silently accepted; and
// never more than the backend's signed balance can hold.
#include <cstdint>
#include <optional>
#include <string_view>

#include "career/CareerMoney.h"

namespace vek::server {

// The backend keeps balances as signed 32-bit numbers; a larger amount would wrap there.
inline constexpr career::CareerMoney kMaxCommandMoney = 2147483647;
// Blacklist levels run from 15 (a new player) down to 1 (the last).
inline constexpr std::uint32_t kFirstBin = 1;
inline constexpr std::uint32_t kLastBin = 15;

// The text of a number that does not parse, as the chat path has always shown it.
inline constexpr std::string_view kBadNumberText =
    "bad lexical cast: source type value could not be interpreted as target";
inline constexpr std::string_view kBinRangeText = "the bin must be a number from 1 to 15";

// One or more decimal digits, at most kMaxCommandMoney; none for anything else.
std::optional<career::CareerMoney> ParseCommandMoney(std::string_view token);
// The conversions of the money and level arguments: each raises with kBadNumberText (or, for a
// level outside kFirstBin to kLastBin, kBinRangeText), which the chat path names the argument by.
career::CareerMoney ParseMoneyToken(std::string_view token);
std::uint32_t ParseBinToken(std::string_view token);

// A list row's id as the client sends it back: leading blanks, an optional sign, the digits up to
// the first other character; none when there is no digit or the value leaves 32 bits.
std::optional<std::int32_t> ParseSelectionId(std::string_view text);

}  // namespace vek::server

#pragma once
// Values that the server's threads divide by, sleep on or bind to are refused when the file is
// read, rather than turning into a busy loop, a division by zero, a silently different port or a
// port that two of its own listeners want.
#include <cstdint>
#include <span>
#include <string_view>

#include "wire/Vyjson.h"

namespace vek {

struct ConfigRange {
  std::string_view section;
  std::string_view key;
  std::int64_t min;
  std::int64_t max;
};

// Every checked key with its accepted range, inclusive.
std::span<const ConfigRange> ConfigRanges();

// Checks the document a configuration was read from. The numbers are taken as written, before
// they are cut to the width of their field, so 70000 is not mistaken for port 4464. Throws
// std::runtime_error naming the first key out of range, or the web API's port when it is the
// game's.
void CheckConfigRanges(const vyjson::json& document);

}  // namespace vek

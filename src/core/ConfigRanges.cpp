#include "core/ConfigRanges.h"
#include "wire/Vyjson.h"

#include <fmt/format.h>
#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace vek {

namespace {

// A port outside this range cannot be bound or reached.
constexpr std::int64_t kPortMin = 1;
constexpr std::int64_t kPortMax = 65535;
// A period of 1000 / rate whole milliseconds is 0 above this rate.
constexpr std::int64_t kRateMin = 1;
constexpr std::int64_t kRateMax = 1000;
// Durations a thread sleeps on or divides by: at least one second.
constexpr std::int64_t kSecondsMin = 1;
constexpr std::int64_t kInt32Max = std::numeric_limits<std::int32_t>::max();

constexpr std::array kRanges = {
    ConfigRange{"multiplayer", "gamePort", kPortMin, kPortMax},
    ConfigRange{"sync", "syncPacketsPerSecond", kRateMin, kRateMax},
    ConfigRange{"lighting", "timePacketsPerSecond", kRateMin, kRateMax},
    ConfigRange{"lighting", "dayLengthSeconds", kSecondsMin, kInt32Max},
    ConfigRange{"webapi", "apiPort", kPortMin, kPortMax},
    ConfigRange{"auth", "remote.apiPort", kPortMin, kPortMax},
    ConfigRange{"purgatory", "timeoutSeconds", kSecondsMin, kInt32Max},
    ConfigRange{"telemetry", "port", kPortMin, kPortMax},
    ConfigRange{"announcements", "gameAnnouncementIntervalSeconds", kSecondsMin, kInt32Max},
    ConfigRange{"roles", "apiPort", kPortMin, kPortMax},
    ConfigRange{"watchdog", "port", kPortMin, kPortMax},
    ConfigRange{"career", "port", kPortMin, kPortMax},
};

// The value at section/key, where key may name a nested member as "outer.inner".
const vyjson::json& Member(const vyjson::json& document, std::string_view section, std::string_view key) {
  const vyjson::json* node = &document.at(std::string(section));
  for (std::size_t start = 0;;) {
    const std::size_t dot = key.find('.', start);
    node = &node->at(std::string(key.substr(start, dot == std::string_view::npos ? dot : dot - start)));
    if (dot == std::string_view::npos) return *node;
    start = dot + 1;
  }
}

// The whole number the reader takes from a value: true and false count as 1 and 0, a
// fraction is cut toward zero.
double WholeNumber(const vyjson::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  return std::trunc(value.get<double>());
}

// Ports the server listens on over TCP: two of its listeners cannot hold one port, and the second
// would fail only after the first had started.
struct SharedPortRule {
  std::string_view section;
  std::string_view key;
  std::string_view other_section;
  std::string_view other_key;
};
constexpr std::array kDistinctPorts = {
    SharedPortRule{"webapi", "apiPort", "multiplayer", "gamePort"},
};

void CheckDistinctPorts(const vyjson::json& document) {
  for (const SharedPortRule& rule : kDistinctPorts) {
    const double port = WholeNumber(Member(document, rule.section, rule.key));
    if (port != WholeNumber(Member(document, rule.other_section, rule.other_key))) continue;
    throw std::runtime_error(fmt::format(
        "key '{}.{}' must differ from {}.{}, not {} as well: the game and the web API cannot share a TCP port",
        rule.section, rule.key, rule.other_section, rule.other_key, static_cast<std::int64_t>(port)));
  }
}

}  // namespace

std::span<const ConfigRange> ConfigRanges() {
  return kRanges;
}

void CheckConfigRanges(const vyjson::json& document) {
  for (const ConfigRange& range : kRanges) {
    const vyjson::json& value = Member(document, range.section, range.key);
    const double number = WholeNumber(value);
    if (number >= static_cast<double>(range.min) && number <= static_cast<double>(range.max)) continue;
    // Each form of the line is one text, so the line an owner reads is found as it is in the source.
    if (range.max == kInt32Max) {
      throw std::runtime_error(fmt::format("key '{}.{}' must be at least {}, not {}", range.section,
                                           range.key, range.min, vyjson::dump(value)));
    }
    throw std::runtime_error(fmt::format("key '{}.{}' must be between {} and {}, not {}", range.section,
                                         range.key, range.min, range.max, vyjson::dump(value)));
  }
  CheckDistinctPorts(document);
}

}  // namespace vek

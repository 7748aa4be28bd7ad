#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct LightingConfig {
  std::int32_t timePacketsPerSecond = 5;
  std::int32_t dayLengthSeconds = 1440;
  std::string startupCycle;
  StringList cyclePackFilenames;

  bool operator==(const LightingConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::LightingConfig";
  static constexpr auto fields() {
    using C = LightingConfig;
    return quorvex::fields(quorvex::field("timePacketsPerSecond", &C::timePacketsPerSecond),
                           quorvex::field("dayLengthSeconds", &C::dayLengthSeconds),
                           quorvex::field("startupCycle", &C::startupCycle),
                           quorvex::field("cyclePackFilenames", &C::cyclePackFilenames));
  }
};

}  // namespace vek::server

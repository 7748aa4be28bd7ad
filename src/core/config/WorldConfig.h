#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct WorldConfig {
  float gameSpeed = 1.0f;
  float trafficDensity = 1.0f;
  bool copsEnabled = true;
  bool trafficEnabled = false;
  bool disableJumpStabilizer = false;
  // Declared in this order, read and written in the order of fields().
  bool enableFreeroamCollisions = true;
  bool enableRaceCollisions = true;

  bool operator==(const WorldConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::WorldConfig";
  static constexpr auto fields() {
    using C = WorldConfig;
    return quorvex::fields(
        quorvex::field("gameSpeed", &C::gameSpeed), quorvex::field("trafficDensity", &C::trafficDensity),
        quorvex::field("copsEnabled", &C::copsEnabled), quorvex::field("trafficEnabled", &C::trafficEnabled),
        quorvex::field("disableJumpStabilizer", &C::disableJumpStabilizer),
        quorvex::field("enableRaceCollisions", &C::enableRaceCollisions),
        quorvex::field("enableFreeroamCollisions", &C::enableFreeroamCollisions));
  }
};

}  // namespace vek::server

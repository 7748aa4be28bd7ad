#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct TelemetryConfig {
  std::string hostname{kLoopbackHost};
  std::int32_t port = 1861;

  bool operator==(const TelemetryConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::TelemetryConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("hostname", &TelemetryConfig::hostname),
                           quorvex::field("port", &TelemetryConfig::port));
  }
};

}  // namespace vek::server

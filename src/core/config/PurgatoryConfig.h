#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct PurgatoryConfig {
  bool enabled = true;
  std::int32_t timeoutSeconds = 5;

  bool operator==(const PurgatoryConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::PurgatoryConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("enabled", &PurgatoryConfig::enabled),
                           quorvex::field("timeoutSeconds", &PurgatoryConfig::timeoutSeconds));
  }
};

}  // namespace vek::server

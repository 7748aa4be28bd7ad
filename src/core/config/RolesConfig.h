#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct RolesConfig {
  std::string apiUrl{kLoopbackHost};
  std::int32_t apiPort = 1989;
  std::string apiToken;

  bool operator==(const RolesConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::RolesConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("apiUrl", &RolesConfig::apiUrl),
                           quorvex::field("apiPort", &RolesConfig::apiPort),
                           quorvex::field("apiToken", &RolesConfig::apiToken));
  }
};

}  // namespace vek::server

#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct SyncConfig {
  std::int32_t syncPacketsPerSecond = 20;

  bool operator==(const SyncConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::SyncConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("syncPacketsPerSecond", &SyncConfig::syncPacketsPerSecond));
  }
};

}  // namespace vek::server

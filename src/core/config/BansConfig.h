#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct BansConfig {
  bool useBanSystem = true;
  std::string dbPath = "./core-ban-data.sqlite";

  bool operator==(const BansConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::BansConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("useBanSystem", &BansConfig::useBanSystem),
                           quorvex::field("dbPath", &BansConfig::dbPath));
  }
};

}  // namespace vek::server

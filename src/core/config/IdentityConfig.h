#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct IdentityConfig {
  std::string relationshipDbPath = "./core-identity-relationships.sqlite";

  bool operator==(const IdentityConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::IdentityConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("relationshipDbPath", &IdentityConfig::relationshipDbPath));
  }
};

}  // namespace vek::server

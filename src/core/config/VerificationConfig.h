#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct VerificationConfig {
  bool verifySyncPackets = true;
  bool verifyVehicleAttributes = true;
  bool verifyGameplayAttributes = true;
  StringList fingerprintStorages;
  StringList restrictionConfigs;

  bool operator==(const VerificationConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::VerificationConfig";
  static constexpr auto fields() {
    using C = VerificationConfig;
    return quorvex::fields(quorvex::field("verifySyncPackets", &C::verifySyncPackets),
                           quorvex::field("verifyVehicleAttributes", &C::verifyVehicleAttributes),
                           quorvex::field("verifyGameplayAttributes", &C::verifyGameplayAttributes),
                           quorvex::field("fingerprintStorages", &C::fingerprintStorages),
                           quorvex::field("restrictionConfigs", &C::restrictionConfigs));
  }
};

}  // namespace vek::server

#pragma once
// One section of the configuration file. Its members carry the defaults a fresh file is written
// with; its field list gives the JSON keys in the order they are read and written.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/config/ConfigDefaults.h"
#include "wire/Record.h"

namespace vek::server {

struct MultiplayerConfig {
  std::string serverName = "A VEK Server";
  std::string serverDescription = "Nothing much going on here...";
  bool passwordProtected = false;
  std::string serverPassword;
  bool rconEnabled = false;
  std::string rconPassword{kDefaultRconPassword};
  std::uint16_t gamePort = 1551;

  bool operator==(const MultiplayerConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::MultiplayerConfig";
  static constexpr auto fields() {
    using C = MultiplayerConfig;
    return quorvex::fields(
        quorvex::field("serverName", &C::serverName),
        quorvex::field("serverDescription", &C::serverDescription),
        quorvex::field("passwordProtected", &C::passwordProtected),
        quorvex::field("serverPassword", &C::serverPassword), quorvex::field("rconEnabled", &C::rconEnabled),
        quorvex::field("rconPassword", &C::rconPassword), quorvex::field("gamePort", &C::gamePort));
  }
};

}  // namespace vek::server

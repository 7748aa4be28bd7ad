#pragma once
// The server's whole configuration file: one record per section, each in a header of its own so
// that a subsystem includes only the sections it reads. A plain copyable value; the field list
// gives the sections in the order they are read and written.
#include <string_view>

#include "core/config/AnnouncementsConfig.h"
#include "core/config/AuthConfig.h"
#include "core/config/BansConfig.h"
#include "core/config/CareerConfig.h"
#include "core/config/IdentityConfig.h"
#include "core/config/LightingConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "core/config/PurgatoryConfig.h"
#include "core/config/RacingConfig.h"
#include "core/config/ResourcesConfig.h"
#include "core/config/RolesConfig.h"
#include "core/config/SpeedtrapsConfig.h"
#include "core/config/SyncConfig.h"
#include "core/config/TelemetryConfig.h"
#include "core/config/VerificationConfig.h"
#include "core/config/WatchdogConfig.h"
#include "core/config/WebApiConfig.h"
#include "core/config/WorldConfig.h"
#include "wire/Record.h"

namespace vek::server {

// The whole file. A default-constructed value is the configuration a fresh file is written from.
struct CoreServerConfig {
  MultiplayerConfig multiplayer;
  SyncConfig sync;
  LightingConfig lighting;
  WebApiConfig webapi;
  WorldConfig world;
  AuthConfig auth;
  BansConfig bans;
  PurgatoryConfig purgatory;
  VerificationConfig verification;
  TelemetryConfig telemetry;
  AnnouncementsConfig announcements;
  RolesConfig roles;
  SpeedtrapsConfig speedtraps;
  WatchdogConfig watchdog;
  ResourcesConfig resources;
  IdentityConfig identity;
  RacingConfig racing;
  CareerConfig career;

  bool operator==(const CoreServerConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::CoreServerConfig";
  static constexpr auto fields() {
    using C = CoreServerConfig;
    return quorvex::fields(
        quorvex::field("multiplayer", &C::multiplayer), quorvex::field("sync", &C::sync),
        quorvex::field("lighting", &C::lighting), quorvex::field("webapi", &C::webapi),
        quorvex::field("world", &C::world), quorvex::field("auth", &C::auth),
        quorvex::field("bans", &C::bans), quorvex::field("purgatory", &C::purgatory),
        quorvex::field("verification", &C::verification), quorvex::field("telemetry", &C::telemetry),
        quorvex::field("announcements", &C::announcements), quorvex::field("roles", &C::roles),
        quorvex::field("speedtraps", &C::speedtraps), quorvex::field("watchdog", &C::watchdog),
        quorvex::field("resources", &C::resources), quorvex::field("identity", &C::identity),
        quorvex::field("racing", &C::racing), quorvex::field("career", &C::career));
  }
};

}  // namespace vek::server

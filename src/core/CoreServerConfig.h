#pragma once
// The server's configuration: one record per section of the configuration file, each a plain
// copyable value whose members carry the defaults written into a fresh file. The field lists
// give the JSON keys and the order in which they are read and written.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/Record.h"

namespace vek::server {

// Both built-in secrets are only defaults: start-up refuses RCON with the first and warns
// about the second (CoreServer).
inline constexpr std::string_view kDefaultRconPassword = "tulipfox";
inline constexpr std::string_view kDefaultRemoteAuthToken = "tulipfox";
inline constexpr std::string_view kLoopbackHost = "localhost";

using StringList = std::vector<std::string>;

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

struct SyncConfig {
  std::int32_t syncPacketsPerSecond = 20;

  bool operator==(const SyncConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::SyncConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("syncPacketsPerSecond", &SyncConfig::syncPacketsPerSecond));
  }
};

struct LightingConfig {
  std::int32_t timePacketsPerSecond = 5;
  std::int32_t dayLengthSeconds = 1440;
  std::string startupCycle;
  StringList cyclePackFilenames;

  bool operator==(const LightingConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::LightingConfig";
  static constexpr auto fields() {
    using C = LightingConfig;
    return quorvex::fields(quorvex::field("timePacketsPerSecond", &C::timePacketsPerSecond),
                           quorvex::field("dayLengthSeconds", &C::dayLengthSeconds),
                           quorvex::field("startupCycle", &C::startupCycle),
                           quorvex::field("cyclePackFilenames", &C::cyclePackFilenames));
  }
};

struct WebApiConfig {
  std::uint16_t apiPort = 1552;

  bool operator==(const WebApiConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::WebApiConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("apiPort", &WebApiConfig::apiPort));
  }
};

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

struct LocalAuthConfig {
  std::string dbPath = "./core-gpauth-accounts.sqlite";

  bool operator==(const LocalAuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::LocalAuthConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("dbPath", &LocalAuthConfig::dbPath));
  }
};

struct RemoteAuthConfig {
  std::string apiUrl{kLoopbackHost};
  std::int32_t apiPort = 1234;
  std::string apiToken{kDefaultRemoteAuthToken};

  bool operator==(const RemoteAuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::RemoteAuthConfig";
  static constexpr auto fields() {
    using C = RemoteAuthConfig;
    return quorvex::fields(quorvex::field("apiUrl", &C::apiUrl), quorvex::field("apiPort", &C::apiPort),
                           quorvex::field("apiToken", &C::apiToken));
  }
};

struct AuthConfig {
  bool enabled = true;
  std::string method = "local";
  LocalAuthConfig local;
  RemoteAuthConfig remote;
  std::string signUpPage;

  bool operator==(const AuthConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::AuthConfig";
  static constexpr auto fields() {
    using C = AuthConfig;
    return quorvex::fields(quorvex::field("enabled", &C::enabled), quorvex::field("method", &C::method),
                           quorvex::field("local", &C::local), quorvex::field("remote", &C::remote),
                           quorvex::field("signUpPage", &C::signUpPage));
  }
};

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

struct AnnouncementsConfig {
  std::string broadcastPrefix = "[SERVER]";
  StringList joinAnnouncementPacks;
  StringList gameAnnouncementPacks;
  std::int32_t gameAnnouncementIntervalSeconds = 60;

  bool operator==(const AnnouncementsConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::AnnouncementsConfig";
  static constexpr auto fields() {
    using C = AnnouncementsConfig;
    return quorvex::fields(
        quorvex::field("broadcastPrefix", &C::broadcastPrefix),
        quorvex::field("joinAnnouncementPacks", &C::joinAnnouncementPacks),
        quorvex::field("gameAnnouncementPacks", &C::gameAnnouncementPacks),
        quorvex::field("gameAnnouncementIntervalSeconds", &C::gameAnnouncementIntervalSeconds));
  }
};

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

struct SpeedtrapsConfig {
  std::string dbPath;

  bool operator==(const SpeedtrapsConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::SpeedtrapsConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("dbPath", &SpeedtrapsConfig::dbPath));
  }
};

struct WatchdogConfig {
  bool enabled = false;
  std::string hostname{kLoopbackHost};
  std::int32_t port = 1666;
  std::string id;
  std::string secret;

  bool operator==(const WatchdogConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::WatchdogConfig";
  static constexpr auto fields() {
    using C = WatchdogConfig;
    return quorvex::fields(quorvex::field("enabled", &C::enabled), quorvex::field("hostname", &C::hostname),
                           quorvex::field("port", &C::port), quorvex::field("id", &C::id),
                           quorvex::field("secret", &C::secret));
  }
};

struct ResourcesConfig {
  std::string resourcesRoot = "./resources";

  bool operator==(const ResourcesConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::ResourcesConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("resourcesRoot", &ResourcesConfig::resourcesRoot));
  }
};

struct IdentityConfig {
  std::string relationshipDbPath = "./core-identity-relationships.sqlite";

  bool operator==(const IdentityConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::IdentityConfig";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("relationshipDbPath", &IdentityConfig::relationshipDbPath));
  }
};

struct RacingConfig {
  std::string gamemodeDefinitionsConfigPath = "./gamemodes/default.json";
  std::string raceInfoSetPath = "./races";

  bool operator==(const RacingConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::RacingConfig";
  static constexpr auto fields() {
    return quorvex::fields(
        quorvex::field("gamemodeDefinitionsConfigPath", &RacingConfig::gamemodeDefinitionsConfigPath),
        quorvex::field("raceInfoSetPath", &RacingConfig::raceInfoSetPath));
  }
};

struct CareerConfig {
  bool enabled = false;
  std::string hostname{kLoopbackHost};
  std::int32_t port = 1991;
  std::string apiToken;

  bool operator==(const CareerConfig&) const = default;
  static constexpr std::string_view type_name = "vek::server::CareerConfig";
  static constexpr auto fields() {
    using C = CareerConfig;
    return quorvex::fields(quorvex::field("enabled", &C::enabled), quorvex::field("hostname", &C::hostname),
                           quorvex::field("port", &C::port), quorvex::field("apiToken", &C::apiToken));
  }
};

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

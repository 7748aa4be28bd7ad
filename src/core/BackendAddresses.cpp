/*
 * Turns the configuration's backend settings into one endpoint per backend, driven by a table with
 * one row per Backend. A row either names host, port and token settings, read through its function
 * pointers, or names an environment variable that holds an address. CheckBackendSettings throws on
 * a host setting that holds more than a host, or that is empty while the configuration needs that
 * service. The constructor fills endpoints_ by backend index, leaves unused or unset backends
 * empty, and lists in without_host_ the used services that have no host.
 */
#include "core/BackendAddresses.h"

#include <fmt/format.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <variant>

#include "core/AddressExtras.h"
#include "core/NameServers.h"

namespace vek::server {

namespace {

// Whether the configuration calls a backend, and whether it can work without one.
enum class Use { Never, WithoutHostNoCalls, NeedsHost };

// A row fills either environment or the host fields with their function pointers; the code picks
// the path by testing host_value or environment for null.
struct BackendRow {
  Backend backend = Backend::RemoteAuth;
  // How the start's lines name the service.
  std::string_view service = {};
  // A host setting, its port's and where credentials go instead; or an environment variable.
  std::string_view host = {};
  std::string_view port = {};
  std::string_view credentials = {};
  const char* environment = nullptr;
  // The settings' values (host settings only).
  const std::string* (*host_value)(const CoreServerConfig&) = nullptr;
  std::int32_t (*port_value)(const CoreServerConfig&) = nullptr;
  const std::string* (*token_value)(const CoreServerConfig&) = nullptr;
  Use (*use)(const CoreServerConfig&) = nullptr;
  // For a backend the configuration needs: the setting that needs it, and how to do without.
  std::string_view needed_by = {};
  std::string_view otherwise = {};
};

// Backends without a token point their token_value here, so the pointer it returns stays valid for
// the whole run.
const std::string kNoToken;

// Rows are looked up by their backend field, not their position, so the order here sets only the
// order of checks and of the names in without_host_.
constexpr BackendRow kRows[] = {
    {.backend = Backend::RemoteAuth,
     .service = "remote authentication",
     .host = "auth.remote.apiUrl",
     .port = "auth.remote.apiPort",
     .credentials = "credentials go in auth.remote.apiToken, sent as the Authorization header",
     .host_value = [](const CoreServerConfig& c) { return &c.auth.remote.apiUrl; },
     .port_value = [](const CoreServerConfig& c) { return c.auth.remote.apiPort; },
     .token_value = [](const CoreServerConfig& c) { return &c.auth.remote.apiToken; },
     .use =
         [](const CoreServerConfig& c) {
           // Remote authentication needs a host only while authentication is on and its method is
           // "remote"; otherwise an empty host is passed over without a word.
           return c.auth.enabled && c.auth.method == "remote" ? Use::NeedsHost : Use::Never;
         },
     .needed_by = "auth.method 'remote'",
     .otherwise = "set auth.method to 'local'"},
    {.backend = Backend::Roles,
     .service = "roles",
     .host = "roles.apiUrl",
     .port = "roles.apiPort",
     .credentials = "credentials go in roles.apiToken, sent as the Authorization header",
     .host_value = [](const CoreServerConfig& c) { return &c.roles.apiUrl; },
     .port_value = [](const CoreServerConfig& c) { return c.roles.apiPort; },
     .token_value = [](const CoreServerConfig& c) { return &c.roles.apiToken; },
     .use = [](const CoreServerConfig&) { return Use::WithoutHostNoCalls; }},
    {.backend = Backend::Career,
     .service = "career",
     .host = "career.hostname",
     .port = "career.port",
     .credentials = "credentials go in career.apiToken, sent as the Authorization header",
     .host_value = [](const CoreServerConfig& c) { return &c.career.hostname; },
     .port_value = [](const CoreServerConfig& c) { return c.career.port; },
     .token_value = [](const CoreServerConfig& c) { return &c.career.apiToken; },
     .use = [](const CoreServerConfig& c) { return c.career.enabled ? Use::NeedsHost : Use::Never; },
     .needed_by = "career.enabled true",
     .otherwise = "set career.enabled to false"},
    {.backend = Backend::Telemetry,
     .service = "telemetry",
     .host = "telemetry.hostname",
     .port = "telemetry.port",
     .credentials = "the telemetry host takes no credentials",
     .host_value = [](const CoreServerConfig& c) { return &c.telemetry.hostname; },
     .port_value = [](const CoreServerConfig& c) { return c.telemetry.port; },
     .token_value = [](const CoreServerConfig&) { return &kNoToken; },
     .use = [](const CoreServerConfig&) { return Use::WithoutHostNoCalls; }},
    {.backend = Backend::KeepAlive,
     .service = "keep-alive",
     .host = "watchdog.hostname",
     .port = "watchdog.port",
     .credentials = "the keep-alive's credentials go in watchdog.id and watchdog.secret",
     .host_value = [](const CoreServerConfig& c) { return &c.watchdog.hostname; },
     .port_value = [](const CoreServerConfig& c) { return c.watchdog.port; },
     .token_value = [](const CoreServerConfig&) { return &kNoToken; },
     .use =
         [](const CoreServerConfig& c) { return c.watchdog.enabled ? Use::WithoutHostNoCalls : Use::Never; }},
    {.backend = Backend::RestrictionRules,
     .service = "restriction rules",
     .environment = kRestrictionsUrlVariable},
    {.backend = Backend::Versioning, .service = "versioning", .environment = kVersioningUrlVariable},
};

// Holds the table to exactly kBackendCount rows; it does not check that each backend appears only
// once.
static_assert(std::size(kRows) == kBackendCount);

// What a refused host setting holds is advised on, where the refusal's last '{}' stands.
std::string Advice(const BackendRow& row, unsigned extras) {
  // For the career row with kPort and kBrackets set, this gives "; the port goes in career.port;
  // an IPv6 address is written without them".
  std::string advice;
  if ((extras & kCredentials) != 0) advice += fmt::format("; {}", row.credentials);
  if ((extras & kPort) != 0) advice += fmt::format("; the port goes in {}", row.port);
  if ((extras & kBrackets) != 0) advice += "; an IPv6 address is written without them";
  return advice;
}

// The value itself is left out of every refusal: what it holds besides a host may be a key.
void CheckHostSetting(const BackendRow& row, const CoreServerConfig& config) {
  const std::string& host = *row.host_value(config);
  // A value with anything besides a host is refused for its content first, before the empty-host
  // rule is looked at.
  if (const unsigned extras = HostSettingExtras(host); extras != 0) {
    throw std::runtime_error(fmt::format(
        "key '{}' must hold a host name or address alone, such as accounts.example or 10.0.0.5; its value, not repeated here, holds {}{}",
        row.host, ExtrasListed(extras), Advice(row, extras)));
  }
  // Only a NeedsHost backend refuses an empty host; WithoutHostNoCalls and Never let it pass.
  if (host.empty() && row.use(config) == Use::NeedsHost) {
    throw std::runtime_error(fmt::format(
        "key '{}' is empty, but {} calls that service: write its host name or address there, such as accounts.example or 10.0.0.5, or {}",
        row.host, row.needed_by, row.otherwise));
  }
}

std::optional<ApiEndpointConfig> FromEnvironment(const BackendRow& row) {
  const char* value = std::getenv(row.environment);
  // An unset or empty variable means no endpoint for that backend, not an error.
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::variant<HostAndPort, unsigned> address = ReadEnvironmentAddress(value);
  if (const unsigned* extras = std::get_if<unsigned>(&address)) {
    throw std::runtime_error(fmt::format(
        "{} must hold an address http://host[:port] alone, such as http://10.0.0.5:8080; its value, not repeated here, holds {}",
        row.environment, ExtrasListed(*extras)));
  }
  const HostAndPort& where = std::get<HostAndPort>(address);
  // An address from the environment carries an empty token.
  return ApiEndpointConfig{where.host, where.port, ""};
}

}  // namespace

// Environment rows are skipped here; their values are checked when the constructor reads them, and
// a bad one throws there.
void CheckBackendSettings(const CoreServerConfig& config) {
  for (const BackendRow& row : kRows) {
    if (row.host_value != nullptr) CheckHostSetting(row, config);
  }
}

// The keep-alive's id and secret are stored apart from the endpoint table, and KeepAlive joins
// them to its address.
BackendAddresses::BackendAddresses(const CoreServerConfig& config)
    : keep_alive_id_(config.watchdog.id), keep_alive_secret_(config.watchdog.secret) {
  // The name servers are read where they are asked, but a list that names none stops the start
  // with the environment's other addresses.
  CheckNameServersVariable();
  for (const BackendRow& row : kRows) {
    // The slot stays empty unless a branch below fills it; an environment row sets it to whatever
    // FromEnvironment returns, nullopt included.
    std::optional<ApiEndpointConfig>& endpoint = endpoints_[static_cast<std::size_t>(row.backend)];
    if (row.environment != nullptr) {
      endpoint = FromEnvironment(row);
      continue;
    }
    const std::string& host = *row.host_value(config);
    // A used backend with no host gets no endpoint and is named in without_host_, e.g. empty roles
    // and telemetry hosts give "roles (roles.apiUrl), telemetry (telemetry.hostname)".
    if (host.empty()) {
      if (row.use(config) == Use::Never) continue;
      if (!without_host_.empty()) without_host_ += ", ";
      without_host_ += fmt::format("{} ({})", row.service, row.host);
      continue;
    }
    // The port is taken as configured; nothing in this file checks its range.
    endpoint = ApiEndpointConfig{host, row.port_value(config), *row.token_value(config)};
  }
}

const std::optional<ApiEndpointConfig>& BackendAddresses::Endpoint(Backend backend) const {
  return endpoints_[static_cast<std::size_t>(backend)];
}

// Gives nothing when the keep-alive has no address, even though its id and secret are kept.
std::optional<WatchdogEndpointConfig> BackendAddresses::KeepAlive() const {
  const std::optional<ApiEndpointConfig>& endpoint = Endpoint(Backend::KeepAlive);
  if (!endpoint) return std::nullopt;
  return WatchdogEndpointConfig{*endpoint, keep_alive_id_, keep_alive_secret_};
}

}  // namespace vek::server

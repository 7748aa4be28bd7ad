#pragma once
// Where the server reaches each backend service: one row per backend (BackendAddresses.cpp) names
// its settings (a host, a port and a token, each in a setting of its own, or one address in an
// environment variable), is checked at the start by one rule, and builds the endpoint its client
// is handed. Nothing else of an address is taken or logged: a host setting or an environment
// address that holds more (a scheme, a key written into a path or a query, "user:password@") stops
// the start with a line that never repeats it. An empty host means no service there and no call;
// the start stops instead where the configuration needs that service.
#include <array>
#include <cstddef>
#include <optional>
#include <string>

#include "core/CoreServerConfig.h"
#include "core/EndpointConfigs.h"

namespace vek::server {

// Every backend the server calls. A new one is a row in BackendAddresses.cpp and a user of
// ApiClient.
enum class Backend : std::size_t {
  RemoteAuth,
  Roles,
  Career,
  Telemetry,
  KeepAlive,
  RestrictionRules,
  Versioning,
};
inline constexpr std::size_t kBackendCount = 7;

// Names the remote rules service and the versioning service, for example http://127.0.0.1:8080.
// Unset or empty: no such service, and no request.
inline constexpr const char* kRestrictionsUrlVariable = "VEK_RESTRICTIONS_URL";
inline constexpr const char* kVersioningUrlVariable = "VEK_VERSIONING_URL";

// Throws std::runtime_error for the first host setting that holds more than a host name or
// address, saying what else it holds and where that belongs instead, and for an empty host the
// configuration needs (auth.method "remote", career.enabled), saying what to write.
void CheckBackendSettings(const CoreServerConfig& config);

class BackendAddresses {
 public:
  // The endpoints of the configuration, whose settings CheckBackendSettings let pass, and of the
  // environment. Throws std::runtime_error for the first environment address that is anything but
  // http://host[:port][/], naming the variable and what its value holds, never the value, and for
  // name servers (NameServers.h) that name none.
  explicit BackendAddresses(const CoreServerConfig& config);

  // Where the backend's client connects; nothing when it has no host, and then it is not called.
  const std::optional<ApiEndpointConfig>& Endpoint(Backend backend) const;
  // The keep-alive's endpoint, its row's, with its id and secret; nothing without a host.
  std::optional<WatchdogEndpointConfig> KeepAlive() const;
  // The services the configuration calls that have no host, for the start's one line, such as
  // "roles (roles.apiUrl), telemetry (telemetry.hostname)"; empty when every one has a host.
  const std::string& WithoutHost() const { return without_host_; }

 private:
  std::array<std::optional<ApiEndpointConfig>, kBackendCount> endpoints_;
  std::string keep_alive_id_;
  std::string keep_alive_secret_;
  std::string without_host_;
};

}  // namespace vek::server

#pragma once
// A player's role, asked of the remote roles service by user name.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"
#include "core/RoleDefinition.h"
#include "login/LoginLimits.h"

namespace vek {
class Componentable;
}  // namespace vek

namespace vek::server {

class RoleService {
 public:
  // The role name of every failure.
  static constexpr std::string_view kInvalidRole = "Invalid";

  // Builds the client; sends nothing. Without an endpoint (no host) nothing is ever sent, and
  // every call gives what a failure gives.
  explicit RoleService(const std::optional<ApiEndpointConfig>& roles,
                       const ApiTimeouts& timeouts = kRoleTimeouts);
  RoleService(const RoleService&) = delete;
  RoleService& operator=(const RoleService&) = delete;

  // The definition every failure gives: role "Invalid", white, no front-end name.
  static RoleDefinition FailureDefinition();

  // Each is blocking and never throws; nothing is logged.
  // The role's name, or "Invalid" when the service gives none.
  std::string GetRoleName(std::string_view username) const;
  // The whole definition, or the failure definition unless the answer holds every key.
  RoleDefinition GetRoleDefinition(std::string_view username) const;
  // The role name when the service took it, else "Invalid".
  std::string SetRole(std::string_view username, std::string_view role) const;
  // Fetches the definition of lookup_name and keeps a copy on the connection, replacing the
  // earlier one.
  RoleDefinition ApplyRoleInfo(Componentable& connection, std::string_view lookup_name) const;
  // Cuts off the requests in flight and fails every later one at once: the server is stopping.
  void Stop();

 private:
  std::optional<ApiClient> client_;
};

}  // namespace vek::server

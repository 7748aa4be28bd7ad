#pragma once
// A player's role, asked of the remote roles service by user name.
#include <string>
#include <string_view>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"

namespace vek::server {

class RoleService {
 public:
  static constexpr std::string_view component_name = "class vek::server::RoleService";
  // The role name of every failure.
  static constexpr std::string_view kInvalidRole = "Invalid";

  // Builds the client; sends nothing.
  explicit RoleService(const ApiEndpointConfig& roles);
  RoleService(const RoleService&) = delete;
  RoleService& operator=(const RoleService&) = delete;

  // Blocking. The role's name, or "Invalid" when the service gives none.
  std::string GetRoleName(std::string_view username) const;

 private:
  ApiClient client_;
};

}  // namespace vek::server

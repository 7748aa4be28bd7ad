#include "login/RoleService.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace vek::server {

RoleService::RoleService(const ApiEndpointConfig& roles) : client_(roles) {}

std::string RoleService::GetRoleName(std::string_view username) const {
  try {
    const ApiResult answer = client_.Get(fmt::format("/api/vek/v1/roles/{}", EncodePathSegment(username)));
    if (!answer.response || answer.response->status != 200) return std::string(kInvalidRole);
    return nlohmann::json::parse(answer.response->body).at("role").get<std::string>();
  } catch (const std::exception&) {
    return std::string(kInvalidRole);
  }
}

}  // namespace vek::server

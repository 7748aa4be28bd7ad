/*
 * Asks the remote roles service for a player's role with blocking requests. Only a 200 answer's
 * JSON body is read; every other outcome becomes the "Invalid" role or the failure definition.
 * Each public call builds the path from the encoded user name, sends one request and catches any
 * exception. So a missing endpoint, another status, a malformed body and a missing key all end the
 * same way. ApplyRoleInfo fetches a definition and stores it on the connection.
 */
#include "login/RoleService.h"

#include <fmt/format.h>

#include <exception>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/BackendClient.h"
#include "core/components/RoleInfoComponent.h"
#include "wire/Componentable.h"
#include "wire/Vyjson.h"

namespace vek::server {
namespace {

constexpr int kStatusOk = 200;

std::string RolePath(std::string_view username) {
  return fmt::format("/api/vek/v1/roles/{}", EncodePathSegment(username));
}

// The body of a 200 answer, parsed; nothing for any other outcome.
std::optional<nlohmann::json> AnswerBody(const ApiResult& answer) {
  if (!answer.response || answer.response->status != kStatusOk) return std::nullopt;
  return vyjson::parse(answer.response->body);
}

// Elements after the fourth are ignored; missing ones keep their default.
void ReadColor(const nlohmann::json& array, lm::Vec4& color) {
  // Array element i fills slots[i], so [1, 0.5, 0] sets x, y and z and leaves w as it was. A
  // non-number throws from get<float>, which GetRoleDefinition turns into the failure definition.
  float* const slots[] = {&color.x, &color.y, &color.z, &color.w};
  std::size_t index = 0;
  for (const nlohmann::json& element : array) {
    if (index == std::size(slots)) break;
    *slots[index++] = element.get<float>();
  }
}

}  // namespace

RoleService::RoleService(const std::optional<ApiEndpointConfig>& roles, const ApiTimeouts& timeouts)
    : client_(BackendClient(roles, timeouts)) {}

void RoleService::Stop() {
  if (client_) client_->Stop();
}

RoleDefinition RoleService::FailureDefinition() {
  RoleDefinition failure;
  failure.role = std::string(kInvalidRole);
  return failure;
}

std::string RoleService::GetRoleName(std::string_view username) const {
  if (!client_) return std::string(kInvalidRole);
  try {
    const std::optional<nlohmann::json> body = AnswerBody(client_->Get(RolePath(username)));
    if (!body) return std::string(kInvalidRole);
    // A body without "role", or with a non-string "role", throws here and ends as "Invalid".
    return body->at("role").get<std::string>();
  } catch (const std::exception&) {
    return std::string(kInvalidRole);
  }
}

RoleDefinition RoleService::GetRoleDefinition(std::string_view username) const {
  if (!client_) return FailureDefinition();
  try {
    const std::optional<nlohmann::json> body = AnswerBody(client_->Get(RolePath(username)));
    if (!body) return FailureDefinition();
    const nlohmann::json& json = body->at("definition");
    RoleDefinition definition;
    definition.role = json.at("role").get<std::string>();
    definition.fe_name = json.at("fe_name").get<std::string>();
    definition.show_fe_name = json.at("show_fe_name").get<bool>();
    const nlohmann::json& color = json.at("color");
    // A color that is not an array fails the whole definition instead of keeping the default
    // color.
    if (!color.is_array()) return FailureDefinition();
    ReadColor(color, definition.color);
    return definition;
  } catch (const std::exception&) {
    return FailureDefinition();
  }
}

std::string RoleService::SetRole(std::string_view username, std::string_view role) const {
  if (!client_) return std::string(kInvalidRole);
  try {
    const ApiResult answer =
        client_->Put(fmt::format("{}?role={}", RolePath(username), EncodePathSegment(role)));
    // The role is echoed back only on status 200; the answer's body is not read.
    if (!answer.response || answer.response->status != kStatusOk) return std::string(kInvalidRole);
    return std::string(role);
  } catch (const std::exception&) {
    return std::string(kInvalidRole);
  }
}

RoleDefinition RoleService::ApplyRoleInfo(Componentable& connection, std::string_view lookup_name) const {
  RoleDefinition definition = GetRoleDefinition(lookup_name);
  connection.AddComponent<components::RoleInfoComponent>(definition);
  return definition;
}

}  // namespace vek::server

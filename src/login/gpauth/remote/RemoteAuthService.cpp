#include "login/gpauth/remote/RemoteAuthService.h"

#include <fmt/format.h>

#include <exception>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace gpauth::remote {
namespace {

constexpr int kStatusOk = 200;

AuthResult Failure(std::string message) {
  return {AuthStatus::InternalError, -1, AuthAccessLevelType::Invalid, std::move(message)};
}

}  // namespace

RemoteAuthService::RemoteAuthService(vek::server::ApiEndpointConfig endpoint,
                                     const vek::server::ApiTimeouts& timeouts)
    : timeouts_(timeouts), client_(std::move(endpoint), timeouts) {}

void RemoteAuthService::Stop() {
  client_.Stop();
}

AuthResult RemoteAuthService::Authenticate(std::string_view username, std::string_view password) {
  try {
    // An object's members are written sorted, which is the order the service expects.
    const nlohmann::json request = {{"Username", std::string(username)}, {"Password", std::string(password)}};
    const std::string body = request.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);

    const vek::server::ApiResult answer =
        client_.Post("/api/gpauth/v1/auth/authenticate", body, "application/json");
    if (!answer.response) return Failure("RemoteAuthService: HTTP POST failed");

    const nlohmann::json reply = nlohmann::json::parse(answer.response->body);
    const int status = reply.at("status").get<int>();
    std::string message = reply.at("message").get<std::string>();
    if (status != kStatusOk) return Failure(std::move(message));
    // A proxy or a failing service may wrap a stale or partial body in an error reply; only a
    // reply that succeeded as a whole may let a player in.
    if (answer.response->status != kStatusOk) {
      return Failure(fmt::format("RemoteAuthService: HTTP status {}", answer.response->status));
    }
    return {AuthStatusFromString(reply.at("auth_status").get<std::string>()),
            reply.at("account_id").get<std::int32_t>(),
            AuthAccessLevelTypeFromString(reply.at("access_level").get<std::string>()), std::move(message)};
  } catch (const std::exception& error) {
    return Failure(fmt::format("Caught exception: {}", error.what()));
  }
}

}  // namespace gpauth::remote

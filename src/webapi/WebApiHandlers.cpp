/*
 * Builds the web API's answers from settings fixed at construction and from the services handed
 * in. ServerInfo turns the configuration and the connections that carry a SignedPlayer into one
 * JSON object. CheckAuth parses a JSON body holding a user name and a password, counts the attempt
 * in the shared limiter, asks the authentication backend, and gives the count back whenever the
 * answer taught nothing about the password. Resource hands out a key's bytes from the lookup. Each
 * log line goes through its road's budget, keyed by the peer's address, with request text cut by
 * LoggedText.
 */
#include "webapi/WebApiHandlers.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include <spdlog/logger.h>
#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "login/gpauth/IAuthService.h"
#include "webapi/HttpResponses.h"
#include "wire/Vyjson.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {
namespace {

namespace http = boost::beast::http;

// The authentication backend could not check a user's credentials; the line names what it answered.
constexpr const char* kServiceFailedLine =
    "WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '{}': account service failure checking user '{}': {}";

// No longer than a line needs; the log's formatter escapes what it holds.
std::string LoggedText(std::string_view text) {
  // substr stops at the text's end, so text shorter than kMaxLoggedRequestText is kept whole,
  // while a 300-byte user name is logged as its first 128 bytes.
  return std::string(text.substr(0, kMaxLoggedRequestText));
}

// Account checks win over the global password: with auth enabled the answer is user_auth even when
// passwordProtected is also set, so a server list sees one method only.
std::string SecurityMethod(const AuthConfig& auth, const MultiplayerConfig& multiplayer) {
  if (auth.enabled) return "user_auth";
  return multiplayer.passwordProtected ? "global_password" : "none";
}

}  // namespace

WebApiHandlers::WebApiHandlers(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                               const VerificationConfig& verification,
                               std::shared_ptr<NetworkService> network,
                               std::shared_ptr<gpauth::IAuthService> auth_service,
                               std::shared_ptr<FailedAttemptLimiter> failed_sign_ins,
                               ResourceLookup resources, std::shared_ptr<spdlog::logger> logger,
                               std::shared_ptr<const Clock> clock)
    : auth_config_(auth),
      multiplayer_config_(multiplayer),
      verification_config_(verification),
      network_(std::move(network)),
      auth_service_(std::move(auth_service)),
      failed_sign_ins_(std::move(failed_sign_ins)),
      resources_(std::move(resources)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      resource_lines_(MakeLogRoad(clock_, kCommonLogRoad)),
      unknown_resource_lines_(MakeLogRoad(clock_, kUnknownResourceLogRoad)),
      failed_check_lines_(MakeLogRoad(clock_, kFailedAccountCheckLogRoad)) {
  // Resource calls resources_ without checking it, so an empty lookup is refused here rather than
  // at the first download.
  if (!resources_) throw std::invalid_argument("WebApiHandlers: the resource route needs a resource lookup");
}

HttpResponse WebApiHandlers::ServerInfo() const {
  nlohmann::json info;
  // The sign-up page is advertised only when account checks are on and a page is set.
  if (auth_config_.enabled && !auth_config_.signUpPage.empty())
    info["auth_sign_up_page"] = auth_config_.signUpPage;
  info["description"] = multiplayer_config_.serverDescription;
  // Free-for-all is reported as the inverse of vehicle attribute verification.
  info["is_ffa"] = !verification_config_.verifyVehicleAttributes;
  info["name"] = multiplayer_config_.serverName;
  const std::string method = SecurityMethod(auth_config_, multiplayer_config_);
  // True only when the chosen method is global_password, so it stays false under user_auth
  // whatever the multiplayer setting says.
  info["passwordProtected"] = method == "global_password";
  info["players"] = nlohmann::json::array();
  // Connections without a SignedPlayer component are left out of the list.
  for (const auto& connection : network_->Connections()) {
    const auto player = connection->FindComponent<components::SignedPlayer>();
    if (player) info["players"].push_back({{"name", player->Name()}, {"uid", player->Uid()}});
  }
  info["security_method"] = method;
  return Json(info, http::status::ok);
}

HttpResponse WebApiHandlers::CheckAuth(const HttpRequest& request, const std::string& address) const {
  // Both checks come before the body is looked at, so a disabled or unwired service answers
  // without any parsing.
  if (!auth_config_.enabled) return Error("GPA not active", http::status::bad_request);
  if (!auth_service_) return Error("GPA service error", http::status::internal_server_error);
  // A chunked body reaches here with up to the connection's cap on the wire; the route takes less.
  if (request.body().size() > kMaxWebApiRequestBody) {
    return Error("Request body too large", http::status::payload_too_large);
  }
  try {
    const nlohmann::json body = vyjson::parse(request.body());
    // A missing field or a non-string one throws from nlohmann::json and is answered 500 by the
    // outer catch with the exception's text.
    const auto username = body.at("username").get<std::string>();
    const auto password = body.at("password").get<std::string>();
    // The socket's peer: a header with the same name is the client's to forge. The attempt is
    // counted before the backend is asked, so concurrent guesses cannot pass the limit.
    if (!failed_sign_ins_->TryCount(address, username, clock_->Now())) {
      return Error("Too many failed attempts, try again later", http::status::too_many_requests);
    }
    gpauth::AuthResult result;
    try {
      result = auth_service_->Authenticate(username, password);
    } catch (...) {
      // Nobody learnt anything of the password.
      failed_sign_ins_->Forgive(address, username, clock_->Now());
      // The count is given back first, then the exception goes on, so a std::exception is still
      // answered 500 by the outer catch.
      throw;
    }
    if (result.service_failed) {
      // Nothing was learnt of the password: not a failed attempt.
      failed_sign_ins_->Forgive(address, username, clock_->Now());
      failed_check_lines_->Log(*logger_, spdlog::level::warn, address, kServiceFailedLine, address,
                               LoggedText(username), result.message);
      return Error("The account service is unavailable; please try again in a moment",
                   http::status::service_unavailable);
    }
    // Once the backend has answered, any status other than Success keeps the attempt that was
    // counted.
    const bool ok = result.status == gpauth::AuthStatus::Success;
    if (ok) {
      failed_sign_ins_->Forgive(address, username, clock_->Now());
    } else {
      failed_check_lines_->Log(
          *logger_, spdlog::level::warn, address,
          "WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '{}' failed the account check of user '{}'",
          address, LoggedText(username));
    }
    // The backend's message is passed on whether or not the check passed.
    return Result(ok, result.message);
  } catch (const std::exception& error) {
    return Error(error.what(), http::status::internal_server_error);
  }
}

HttpResponse WebApiHandlers::Resource(const std::string& key, const std::string& address) const {
  // A key that spans lines names no resource, and is not logged.
  if (key.find_first_of("\r\n") != std::string::npos) return Empty(http::status::not_found);
  // A null pointer from the lookup means that no resource has this exact key.
  const auto contents = resources_(key);
  if (!contents) {
    unknown_resource_lines_->Log(
        *logger_, spdlog::level::err, address,
        "WebApiServer@[/vek/api/v1/resources/{}] - Remote IP '{}' requested unknown resource",
        LoggedText(key), address);
    return Empty(http::status::not_found);
  }
  resource_lines_->Log(*logger_, spdlog::level::info, address,
                       "WebApiServer@[/vek/api/v1/resources/{}] - Resource requested by remote IP '{}'",
                       LoggedText(key), address);
  return Answer(http::status::ok, AnswerBytes(contents), "application/octet-stream");
}

}  // namespace vek::server

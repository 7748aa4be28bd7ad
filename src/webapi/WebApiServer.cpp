#include "webapi/WebApiServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <exception>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/NetworkService.h"
#include "webapi/GuardedHttpServer.h"
#include "core/components/SignedPlayer.h"
#include "login/gpauth/IAuthService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {
namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusBadRequest = 400;
constexpr int kStatusNotFound = 404;
constexpr int kStatusPayloadTooLarge = 413;
constexpr int kStatusTooManyRequests = 429;
constexpr int kStatusInternalError = 500;

// Player names and backend texts need not be UTF-8: their invalid bytes are replaced, so that
// no name can make an answer fail.
void ReplyJson(httplib::Response& response, const nlohmann::json& body, int status) {
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "text/json");
}

void ReplyError(httplib::Response& response, std::string_view text, int status) {
  ReplyJson(response, {{"ok", false}, {"message", text}}, status);
}

void ReplyResult(httplib::Response& response, bool ok, std::string_view text) {
  ReplyJson(response, {{"ok", ok}, {"message", text}}, kStatusOk);
}

// No longer than a line needs.
std::string LoggedText(std::string_view text) {
  return std::string(text.substr(0, kMaxLoggedRequestText));
}

std::string SecurityMethod(const AuthConfig& auth, const MultiplayerConfig& multiplayer) {
  if (auth.enabled) return "user_auth";
  return multiplayer.passwordProtected ? "global_password" : "none";
}

}  // namespace

WebApiServer::WebApiServer(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                           const WebApiConfig& webapi, const VerificationConfig& verification,
                           std::shared_ptr<NetworkService> network,
                           std::shared_ptr<gpauth::IAuthService> auth_service,
                           std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
                           std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : auth_config_(auth),
      multiplayer_config_(multiplayer),
      webapi_config_(webapi),
      verification_config_(verification),
      network_(std::move(network)),
      auth_service_(std::move(auth_service)),
      resources_(std::move(resources)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      failed_sign_ins_(std::move(failed_sign_ins)),
      unknown_resource_lines_(kUnknownResourceLogsPerSecond),
      server_(std::make_unique<GuardedHttpServer>()) {
  server_->set_address_family(AF_INET);
  // The library's default also sets SO_REUSEPORT, with which a second server on the same port
  // would bind silently and take a share of the first one's requests.
  server_->set_socket_options([](int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server_->set_payload_max_length(kMaxWebApiRequestBody);
  server_->Get("/vek/api/v1/serverInfo",
               [this](const httplib::Request&, httplib::Response& response) { HandleServerInfo(response); });
  server_->Post("/vek/api/v1/checkAuth",
                [this](const httplib::Request& request, httplib::Response& response) {
                  HandleCheckAuth(request, response);
                });
  if (resources_) {
    server_->Get("/vek/api/v1/resources/(.*)",
                 [this](const httplib::Request& request, httplib::Response& response) {
                   HandleResource(request, response);
                 });
  } else {
    logger_->warn(
        "WebApiServer: ResourceService unavailable - /vek/api/v1/resources/* endpoints will not work!");
  }

  const std::uint16_t wanted = webapi_config_.apiPort;
  const int bound = wanted == 0 ? server_->bind_to_any_port("0.0.0.0")
                                : (server_->bind_to_port("0.0.0.0", wanted) ? wanted : -1);
  if (bound <= 0) {
    logger_->error("WebApiServer: Could not bind the web API to port {}; the web API is unavailable", wanted);
    return;
  }
  port_ = static_cast<std::uint16_t>(bound);
  server_->WidenListenBacklog();
  listener_ = std::thread([this] {
    server_->listen_after_bind();
    listen_ended_ = true;
  });
}

WebApiServer::~WebApiServer() {
  Stop();
}

void WebApiServer::Stop() {
  if (!listener_.joinable()) return;
  // A stop before the accept loop has begun would be lost; the loop begins at once after the
  // thread starts, so this waits a moment at most.
  while (!server_->is_running() && !listen_ended_) std::this_thread::yield();
  server_->stop();
  listener_.join();
}

void WebApiServer::HandleServerInfo(httplib::Response& response) const {
  nlohmann::json info;
  if (auth_config_.enabled && !auth_config_.signUpPage.empty())
    info["auth_sign_up_page"] = auth_config_.signUpPage;
  info["description"] = multiplayer_config_.serverDescription;
  info["is_ffa"] = !verification_config_.verifyVehicleAttributes;
  info["name"] = multiplayer_config_.serverName;
  const std::string method = SecurityMethod(auth_config_, multiplayer_config_);
  info["passwordProtected"] = method == "global_password";
  info["players"] = nlohmann::json::array();
  for (const auto& connection : network_->Connections()) {
    const auto player = connection->FindComponent<components::SignedPlayer>();
    if (player) info["players"].push_back({{"name", player->Name()}, {"uid", player->Uid()}});
  }
  info["security_method"] = method;
  ReplyJson(response, info, kStatusOk);
}

void WebApiServer::HandleCheckAuth(const httplib::Request& request, httplib::Response& response) {
  if (!auth_config_.enabled) return ReplyError(response, "GPA not active", kStatusBadRequest);
  if (!auth_service_) return ReplyError(response, "GPA service error", kStatusInternalError);
  // A chunked body reaches here with up to the server's cap on the wire; the route takes less.
  if (request.body.size() > kMaxWebApiRequestBody) {
    return ReplyError(response, "Request body too large", kStatusPayloadTooLarge);
  }
  try {
    const nlohmann::json body = nlohmann::json::parse(request.body);
    const auto username = body.at("username").get<std::string>();
    const auto password = body.at("password").get<std::string>();
    // The socket's peer: a header with the same name is the client's to forge. The attempt is
    // counted before the backend is asked, so concurrent guesses cannot pass the limit.
    const std::string& address = request.remote_addr;
    if (!failed_sign_ins_->TryCount(address, username, clock_->Now())) {
      return ReplyError(response, "Too many failed attempts, try again later", kStatusTooManyRequests);
    }
    gpauth::AuthResult result;
    try {
      result = auth_service_->Authenticate(username, password);
    } catch (...) {
      // Nobody learnt anything of the password.
      failed_sign_ins_->Forgive(address, username, clock_->Now());
      throw;
    }
    const bool ok = result.status == gpauth::AuthStatus::Success;
    if (ok) {
      failed_sign_ins_->Forgive(address, username, clock_->Now());
    } else {
      logger_->warn(
          "WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '{}' failed the account check of user '{}'",
          address, LoggedText(username));
    }
    ReplyResult(response, ok, result.message);
  } catch (const std::exception& error) {
    ReplyError(response, error.what(), kStatusInternalError);
  }
}

void WebApiServer::HandleResource(const httplib::Request& request, httplib::Response& response) {
  const std::string key = request.matches[1];
  const std::string& address = request.remote_addr;
  const auto contents = resources_(key);
  if (!contents) {
    response.status = kStatusNotFound;
    const std::optional<std::size_t> held_back = unknown_resource_lines_.Take(clock_->Now());
    if (!held_back) return;
    if (*held_back > 0) {
      logger_->error(
          "WebApiServer@[/vek/api/v1/resources/{}] - Remote IP '{}' requested unknown resource ({} more "
          "such requests unlogged)",
          LoggedText(key), address, *held_back);
    } else {
      logger_->error("WebApiServer@[/vek/api/v1/resources/{}] - Remote IP '{}' requested unknown resource",
                     LoggedText(key), address);
    }
    return;
  }
  logger_->info("WebApiServer@[/vek/api/v1/resources/{}] - Resource requested by remote IP '{}'",
                LoggedText(key), address);
  response.status = kStatusOk;
  response.set_content(reinterpret_cast<const char*>(contents->data()), contents->size(),
                       "application/octet-stream");
}

}  // namespace vek::server

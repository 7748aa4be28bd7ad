#include "webapi/WebApiRoutes.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

#include <boost/beast/http/status.hpp>
#include <nlohmann/json.hpp>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "login/gpauth/IAuthService.h"
#include "webapi/WebApiLimits.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/FairWorkPool.h"

namespace vek::server {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kServerInfoPath = "/vek/api/v1/serverInfo";
constexpr std::string_view kCheckAuthPath = "/vek/api/v1/checkAuth";
constexpr std::string_view kResourcePrefix = "/vek/api/v1/resources/";

HttpResponse Answer(http::status status, AnswerBytes body, std::string_view content_type) {
  HttpResponse response(status, 11);
  if (!content_type.empty())
    response.set(http::field::content_type,
                 boost::beast::string_view(content_type.data(), content_type.size()));
  response.body() = std::move(body);
  return response;
}

HttpResponse Empty(http::status status) {
  return Answer(status, {}, {});
}

// Player names and backend texts need not be UTF-8: their invalid bytes are replaced, so that
// no name can make an answer fail.
HttpResponse Json(const nlohmann::json& body, http::status status) {
  return Answer(status, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "text/json");
}

HttpResponse Error(std::string_view text, http::status status) {
  return Json({{"ok", false}, {"message", text}}, status);
}

// No room for the request's work on the pool. The connection closes: kept, it would hold its place
// among the web API's connections while its client waits.
HttpResponse ComeBackLater() {
  HttpResponse response = Empty(http::status::service_unavailable);
  response.set(http::field::retry_after, std::to_string(kWebPoolRetryAfter.count()));
  response.keep_alive(false);
  return response;
}

HttpResponse Result(bool ok, std::string_view text) {
  return Json({{"ok", ok}, {"message", text}}, http::status::ok);
}

// No longer than a line needs; the log's formatter escapes what it holds.
std::string LoggedText(std::string_view text) {
  return std::string(text.substr(0, kMaxLoggedRequestText));
}

std::string SecurityMethod(const AuthConfig& auth, const MultiplayerConfig& multiplayer) {
  if (auth.enabled) return "user_auth";
  return multiplayer.passwordProtected ? "global_password" : "none";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The target's path without its query, its %XX escapes decoded; a broken escape stays as it is.
std::string DecodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string path;
  path.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size()) {
      const int high = HexDigit(target[i + 1]);
      const int low = HexDigit(target[i + 2]);
      if (high >= 0 && low >= 0) {
        path.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    path.push_back(target[i]);
  }
  return path;
}

// The key of a resource path; nothing for another path or a key that spans lines.
std::optional<std::string> ResourceKey(const std::string& path) {
  if (path.rfind(kResourcePrefix, 0) != 0) return std::nullopt;
  std::string key = path.substr(kResourcePrefix.size());
  if (key.find_first_of("\r\n") != std::string::npos) return std::nullopt;
  return key;
}

}  // namespace

WebApiRoutes::WebApiRoutes(const AuthConfig& auth, const MultiplayerConfig& multiplayer,
                           const VerificationConfig& verification, std::shared_ptr<NetworkService> network,
                           std::shared_ptr<gpauth::IAuthService> auth_service,
                           std::shared_ptr<FailedAttemptLimiter> failed_sign_ins, ResourceLookup resources,
                           std::shared_ptr<rivo::FairWorkPool> workers,
                           std::shared_ptr<rivo::FairWorkPool> backend_waits,
                           std::shared_ptr<spdlog::logger> logger, std::shared_ptr<const Clock> clock)
    : auth_config_(auth),
      multiplayer_config_(multiplayer),
      verification_config_(verification),
      network_(std::move(network)),
      auth_service_(std::move(auth_service)),
      failed_sign_ins_(std::move(failed_sign_ins)),
      resources_(std::move(resources)),
      workers_(std::move(workers)),
      backend_waits_(backend_waits ? std::move(backend_waits) : workers_),
      pool_work_(std::make_shared<PoolWorkBound>(kMaxWebPoolWorkPerAddress, kMaxWebPoolWork)),
      logger_(std::move(logger)),
      clock_(std::move(clock)),
      resource_lines_(MakeLogRoad(clock_, kCommonLogRoad)),
      unknown_resource_lines_(MakeLogRoad(clock_, kUnknownResourceLogRoad)),
      failed_check_lines_(MakeLogRoad(clock_, kFailedAccountCheckLogRoad)) {
  if (!resources_) throw std::invalid_argument("WebApiRoutes: the resource route needs a resource lookup");
}

void WebApiRoutes::Handle(HttpRequest request, const boost::asio::ip::address& peer, HttpAnswer answer) {
  const std::string path = DecodedPath(std::string_view(request.target().data(), request.target().size()));
  const bool get = request.method() == http::verb::get || request.method() == http::verb::head;
  if (get && path == kServerInfoPath) {
    try {
      return answer(ServerInfo());
    } catch (const std::exception&) {
      return answer(Empty(http::status::internal_server_error));
    }
  }
  if (request.method() == http::verb::post && path == kCheckAuthPath) {
    auto shared = std::make_shared<HttpRequest>(std::move(request));
    return OnWorkers(*backend_waits_, peer, answer, [self = shared_from_this(), shared, address = peer.to_string()] {
      return self->CheckAuth(*shared, address);
    });
  }
  if (get) {
    if (auto key = ResourceKey(path)) {
      return OnWorkers(*workers_, peer, answer,
                       [self = shared_from_this(), key = std::move(*key), address = peer.to_string()] {
                         return self->Resource(key, address);
                       });
    }
  }
  answer(Empty(http::status::not_found));
}

void WebApiRoutes::StopWork() {
  pool_work_->Close();
}

void WebApiRoutes::OnWorkers(rivo::FairWorkPool& pool, const boost::asio::ip::address& peer,
                             const HttpAnswer& answer, std::function<HttpResponse()> work) {
  std::shared_ptr<PoolWorkBound::Place> place = pool_work_->Take(peer, [answer] { answer(ComeBackLater()); });
  if (!place) return answer(ComeBackLater());
  // Work the pool refuses or drops unrun goes with its place, which refuses it.
  pool.Post(
      peer,
      [place = std::move(place), answer, work = std::move(work)] {
        if (!place->Begin()) return;
        HttpResponse response;
        try {
          response = work();
        } catch (const std::exception&) {
          response = Empty(http::status::internal_server_error);
        }
        answer(std::move(response));
      },
      logger_.get());
}

HttpResponse WebApiRoutes::ServerInfo() const {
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
  return Json(info, http::status::ok);
}

HttpResponse WebApiRoutes::CheckAuth(const HttpRequest& request, const std::string& address) {
  if (!auth_config_.enabled) return Error("GPA not active", http::status::bad_request);
  if (!auth_service_) return Error("GPA service error", http::status::internal_server_error);
  // A chunked body reaches here with up to the connection's cap on the wire; the route takes less.
  if (request.body().size() > kMaxWebApiRequestBody) {
    return Error("Request body too large", http::status::payload_too_large);
  }
  try {
    const nlohmann::json body = nlohmann::json::parse(request.body());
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
      throw;
    }
    const bool ok = result.status == gpauth::AuthStatus::Success;
    if (ok) {
      failed_sign_ins_->Forgive(address, username, clock_->Now());
    } else {
      failed_check_lines_->Log(
          *logger_, spdlog::level::warn, address,
          "WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '{}' failed the account check of user '{}'", address,
          LoggedText(username));
    }
    return Result(ok, result.message);
  } catch (const std::exception& error) {
    return Error(error.what(), http::status::internal_server_error);
  }
}

HttpResponse WebApiRoutes::Resource(const std::string& key, const std::string& address) {
  const auto contents = resources_(key);
  if (!contents) {
    if (const std::optional<std::size_t> held_back = unknown_resource_lines_->Take(address)) {
      logger_->error("WebApiServer@[/vek/api/v1/resources/{}] - Remote IP '{}' requested unknown resource{}",
                     LoggedText(key), address, HeldBackNote(*held_back));
    }
    return Empty(http::status::not_found);
  }
  resource_lines_->Log(*logger_, spdlog::level::info, address,
                       "WebApiServer@[/vek/api/v1/resources/{}] - Resource requested by remote IP '{}'",
                       LoggedText(key), address);
  return Answer(http::status::ok, AnswerBytes(contents), "application/octet-stream");
}

}  // namespace vek::server

#include "login/gpauth/remote/RemoteAuthService.h"

#include <fmt/format.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/CoreLimits.h"
#include "wire/Vyjson.h"

namespace gpauth::remote {
namespace {

constexpr int kStatusOk = 200;

AuthResult Failure(std::string message) {
  return {AuthStatus::InternalError, -1, AuthAccessLevelType::Invalid, std::move(message)};
}

// The service did not check the credentials.
AuthResult ServiceFailure(std::string message) {
  AuthResult result = Failure(std::move(message));
  result.service_failed = true;
  return result;
}

// The start of a text the service wrote, whole characters of it, marked when cut: a player reads it,
// and the log's formatter escapes it.
std::string Bounded(std::string_view text) {
  constexpr std::size_t kBound = vek::server::kMaxAccountServiceMessageBytes;
  if (text.size() <= kBound) return std::string(text);
  std::size_t end = kBound;
  // A character's first bytes without the rest are no text: the cut goes before it.
  constexpr unsigned char kContinuationMask = 0xC0;
  constexpr unsigned char kContinuation = 0x80;
  constexpr std::size_t kLongestCharacter = 4;
  for (std::size_t back = 1; back < kLongestCharacter; ++back) {
    if ((static_cast<unsigned char>(text[end]) & kContinuationMask) != kContinuation) break;
    --end;
  }
  return std::string(text.substr(0, end)) + "...";
}

// A name of one of the answer's lists, read from its field; a name outside the list fails naming
// the field and the value.
template <class Convert>
auto ReadName(const nlohmann::json& reply, const char* field, Convert convert) {
  const std::string text = reply.at(field).get<std::string>();
  try {
    return convert(text);
  } catch (const std::exception& error) {
    throw std::runtime_error(fmt::format("{} ({}: '{}')", error.what(), field, Bounded(text)));
  }
}

// A 4xx refuses what was asked, the credentials. A 5xx, a time-out (408), a rate limit (429) or
// anything else says the service could not answer it.
bool RefusesTheCredentials(int status) {
  return status >= 400 && status < 500 && status != 408 && status != 429;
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
    const std::string body = vyjson::dump(request, -1, nlohmann::json::error_handler_t::strict);

    const vek::server::ApiResult answer =
        client_.Post("/api/gpauth/v1/auth/authenticate", body, "application/json");
    // The owner reads why the service failed, and which service it is.
    const auto service_failure = [&] {
      return ServiceFailure("RemoteAuthService: " + client_.DescribeFailure(answer));
    };
    if (!answer.response) return service_failure();
    const int http_status = answer.response->status;
    if (http_status != kStatusOk && !RefusesTheCredentials(http_status)) return service_failure();

    const nlohmann::json reply = vyjson::parse_or_discarded(answer.response->body);
    if (reply.is_discarded()) {
      return ServiceFailure(
          fmt::format("RemoteAuthService: an answer that is not JSON from {}", client_.Where()));
    }
    const int status = reply.at("status").get<int>();
    std::string message = Bounded(reply.at("message").get<std::string>());
    if (status != kStatusOk) {
      if (RefusesTheCredentials(status)) return Failure(std::move(message));
      return ServiceFailure(fmt::format("RemoteAuthService: status {}: {}", status, message));
    }
    // A proxy or a failing service may wrap a stale or partial body in an error reply; only a
    // reply that succeeded as a whole may let a player in.
    if (http_status != kStatusOk) return service_failure();
    AuthResult result{ReadName(reply, "auth_status", AuthStatusFromString),
                      reply.at("account_id").get<std::int32_t>(),
                      ReadName(reply, "access_level", AuthAccessLevelTypeFromString), std::move(message)};
    // The service's own word that it could not check them, named as its other failures are.
    if (result.status == AuthStatus::InternalError) {
      result.service_failed = true;
      result.message = "RemoteAuthService: auth_status InternalError: " + result.message;
    }
    return result;
  } catch (const std::exception& error) {
    // An answer that is not the one expected: the service is failing, whatever it meant.
    return ServiceFailure(fmt::format("Caught exception: {}", error.what()));
  }
}

}  // namespace gpauth::remote

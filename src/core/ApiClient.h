#pragma once
// The one small HTTP client through which the server reaches its backend services: plain HTTP to
// one host and port, every request carrying the endpoint's token as its "Authorization" header.
// Requests of one client run one at a time; any thread may make them.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/EndpointConfigs.h"

namespace httplib {
class Client;
}  // namespace httplib

namespace vek::server {

struct ApiTimeouts {
  // Unset: the HTTP library's default.
  std::optional<std::chrono::seconds> connect;
  std::optional<std::chrono::seconds> read;
  std::optional<std::chrono::seconds> write;
};

struct ApiResponse {
  int status = 0;
  std::string body;
};

// What one request gave: the answer, or the HTTP library's error kind when none came.
struct ApiResult {
  std::optional<ApiResponse> response;
  int error = 0;
};

// The names of the HTTP library's error kinds, by value; empty for an unknown one.
std::string_view ApiErrorName(int error);

class ApiClient {
 public:
  ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts = {});
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  ApiResult Get(const std::string& path) const;
  // Posts the value as compact JSON ("application/json"); the answer is not looked at. Throws
  // when the value cannot be written (a text that is not UTF-8).
  void PostJson(const std::string& path, const nlohmann::json& body) const;
  // Cuts off the request in flight, from any thread: its socket is shut down and it fails at once.
  void Stop() const;

 private:
  std::unique_ptr<httplib::Client> client_;
};

// One path segment or query value with every byte outside the unreserved characters written as
// %XX, so that a text from a client can never reach another path, query or host.
std::string EncodePathSegment(std::string_view text);

}  // namespace vek::server

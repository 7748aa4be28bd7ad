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

// A backend answers a connect on the local network at once; one that has not in this time is
// down, and waiting longer (the HTTP library would wait 300 s) only holds the caller.
inline constexpr std::chrono::seconds kDefaultApiConnectTimeout{3};
// Time allowed between two pieces of an answer: enough for a busy backend to assemble one.
inline constexpr std::chrono::seconds kDefaultApiReadTimeout{10};
// Time allowed to hand over a request body; the bodies are small JSON documents.
inline constexpr std::chrono::seconds kDefaultApiWriteTimeout{10};

// Each client keeps these unless it sets its own.
struct ApiTimeouts {
  std::chrono::seconds connect = kDefaultApiConnectTimeout;
  std::chrono::seconds read = kDefaultApiReadTimeout;
  std::chrono::seconds write = kDefaultApiWriteTimeout;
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

// The HTTP library's own name of one of its error kinds, given by value.
std::string ApiErrorName(int error);

class ApiClient {
 public:
  ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts = {});
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  ApiResult Get(const std::string& path) const;
  // Sends the text as it is, with its content type.
  ApiResult Post(const std::string& path, const std::string& body, const std::string& content_type) const;
  // An empty body.
  ApiResult Put(const std::string& path) const;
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

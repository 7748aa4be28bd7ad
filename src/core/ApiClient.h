#pragma once
// The one small HTTP client through which the server reaches its backend services: plain HTTP to
// one host and port, every request carrying the endpoint's token as its "Authorization" header.
// Any thread may make requests; they run side by side, each on a connection of its own.
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/CallDeadlines.h"
#include "core/CoreLimits.h"
#include "core/EndpointConfigs.h"

namespace httplib {
class Client;
}  // namespace httplib

namespace vek::server {

// Each client keeps these (CoreLimits.h) unless it sets its own.
struct ApiTimeouts {
  // No more than the deadline counts.
  std::chrono::seconds connect = kDefaultApiConnectTimeout;
  std::chrono::seconds deadline = kDefaultApiCallDeadline;
};

struct ApiResponse {
  int status = 0;
  std::string body;
};

// One request as it goes out. The target is sent as given, so every text in it must already be
// percent-encoded (EncodePathSegment).
struct ApiRequest {
  std::string method;  // "GET", "POST", "PUT"
  std::string target;  // path and query
  std::string body;
  // Sent as given, an empty value included; none sends no such header.
  std::optional<std::string> content_type;
};

// Why a request got no answer, told apart for the owner's log lines.
enum class ApiFailure {
  None,            // an answer came
  Refused,         // no connection: refused, or the host cannot be reached
  ConnectTimeout,  // no connection within the connect time-out
  NoAnswer,        // connected, but no whole answer within the call's deadline
  Broken,          // the connection ended before a whole answer came
  Stopped,         // refused or cut short by Stop
};

// What one request gave: the answer, or the HTTP library's error kind when none came (its
// "Canceled" for a request refused after Stop) and why.
struct ApiResult {
  std::optional<ApiResponse> response;
  int error = 0;
  ApiFailure failure = ApiFailure::None;
};

// The HTTP library's own name of one of its error kinds, given by value.
std::string ApiErrorName(int error);
// Whether a request that failed with this error kind surely never reached the backend (no
// connection was made); after any other failure the backend may have acted on it.
bool ApiRequestNeverSent(int error);

// Whether requests carry the endpoint's token: every backend but the keep-alive takes one.
enum class ApiAuthorization { Header, None };

class ApiClient {
 public:
  ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts = {},
            ApiAuthorization authorization = ApiAuthorization::Header);
  ~ApiClient();
  ApiClient(const ApiClient&) = delete;
  ApiClient& operator=(const ApiClient&) = delete;

  ApiResult Get(const std::string& path) const;
  ApiResult Send(const ApiRequest& request) const;
  // Sends the text as it is, with its content type.
  ApiResult Post(const std::string& path, const std::string& body, const std::string& content_type) const;
  // An empty body.
  ApiResult Put(const std::string& path) const;
  // Posts the value as compact JSON ("application/json"); the answer is not looked at. Bytes of a
  // text that are not UTF-8 (a player's name) are replaced, so that no name loses the post.
  void PostJson(const std::string& path, const nlohmann::json& body) const;
  // Cuts off the requests in flight and refuses every later one, from any thread: their sockets
  // are shut down and they fail at once.
  void Stop() const;

  // The backend's host and port as configured, "127.0.0.1:27579".
  std::string Where() const;
  // Why a request got no answer, naming the backend: "connection refused by 127.0.0.1:27579",
  // "no connection to 127.0.0.1:27579 within 3 s", "no answer within 5 s from 127.0.0.1:27579"; for
  // a request that was answered, "HTTP status 500 from 127.0.0.1:27579".
  std::string DescribeFailure(const ApiResult& result) const;

 private:
  // Enough for the career task pool's four threads without making connections anew.
  static constexpr std::size_t kMaxIdleClients = 4;

  // A library client of its own for one request, handed back when the request ends.
  class Lease;
  std::unique_ptr<httplib::Client> MakeClient() const;
  // The library's result of a request begun at began.
  ApiResult ResultOf(const httplib::Result& result, std::chrono::steady_clock::time_point began) const;

  ApiEndpointConfig endpoint_;
  ApiTimeouts timeouts_;
  ApiAuthorization authorization_;
  // Guards idle_.
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<httplib::Client>> idle_;
  // Every request in flight, cut at its deadline or at Stop.
  mutable CallDeadlines deadlines_;
};

// One path segment or query value with every byte outside the unreserved characters written as
// %XX (and "." or ".." as a whole), so that a text from a client can never reach another path,
// query or host.
std::string EncodePathSegment(std::string_view text);

}  // namespace vek::server

#pragma once
// The one small HTTP client through which the server reaches its backend services: plain HTTP to
// one host and port, every request carrying the endpoint's token as its "Authorization" header.
// Any thread may make requests; they run side by side, each on a connection of its own. Whatever a
// backend or a name server sends, a call holds no more than its bounds (CoreLimits.h) and ends by
// its deadline; a host name is looked up within the call, on its thread (NameLookup.h).
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/CoreLimits.h"
#include "core/EndpointConfigs.h"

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

// Why a request gave no answer the server can use: the one vocabulary of every backend client, for
// its log lines (DescribeFailure) and for what it may assume the backend did (NeverSent).
enum class ApiFailure {
  None,                    // an answer came, within the bound
  Refused,                 // no connection: refused, or the host cannot be reached
  Unresolved,              // no connection: the name servers know no address of the host's name
  LookupTimeout,           // no connection: no answer from the name servers within the connect time-out
  NameServersRefused,      // no connection: the name servers refused the look-up or failed at it
  NameServersUnreachable,  // no connection: no name server could be reached
  LookupTcpUnreachable,    // no connection: the answer needed TCP, where no name server could be reached
  LookupTcpClosed,         // no connection: the answer needed TCP, where the name servers closed unanswered
  UncallableAddress,       // no connection: the name servers answered only addresses no service can have
  ConnectTimeout,          // no connection within the connect time-out
  NoAnswer,                // connected, but no whole answer within the call's deadline
  Broken,                  // the connection ended before a whole answer came
  TooLarge,                // the answer ran past kMaxApiAnswerBytes, announced or sent, and was cut there
  HeadTooLarge,            // the status line and headers ran past kMaxApiAnswerHeadBytes, and were cut there
  ChunkLineTooLong,        // a chunk-size line ran past kMaxApiAnswerLineBytes, and was cut there
  Stopped,                 // refused or cut short by Stop
};

// What one request gave: the answer, or why none came.
struct ApiResult {
  std::optional<ApiResponse> response;
  ApiFailure failure = ApiFailure::None;
  // The short name of what ended a call that got no answer ("Connection", "ConnectionTimeout",
  // "Read", "Write", "Canceled"), which the career's texts give; empty when an answer came.
  std::string error_name;
  // Why no answer came, in the words of DescribeFailure; empty when one came.
  std::string cause;

  // Whether the request surely never reached the backend (no connection was made); after any
  // other failure the backend may have acted on it.
  bool NeverSent() const;
  // Whether the backend sent more than a bound of ours allows: an answer nobody can read, rather
  // than none.
  bool PastABound() const;
};

// Whether requests carry the endpoint's token: every backend but the keep-alive takes one.
enum class ApiAuthorization { Header, None };

class ApiClient {
 public:
  // name_servers: where a host name is asked, "127.0.0.1:5353" (several separated by commas);
  // empty: where the server asks (NameLookup.h).
  ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts = {},
            ApiAuthorization authorization = ApiAuthorization::Header, std::string name_servers = {});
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

  // The backend's host and port as configured, "127.0.0.1:27579"; credentials written into the
  // host ("user:password@host") show as "***@host".
  std::string Where() const;
  // Why a request got no answer, naming the backend and the step that failed: "connection refused
  // by 127.0.0.1:27579", "no connection to 127.0.0.1:27579 within 3 s", "no answer within 5 s from
  // 127.0.0.1:27579", "an answer over 4194304 bytes from 127.0.0.1:27579", "an answer whose status
  // line and headers run over 65536 bytes from 127.0.0.1:27579"; for a host name's look-up, "the
  // host name of example.invalid:27579 could not be resolved", "no answer from the name servers
  // about the host name of example.invalid:27579 within 3 s", "the name servers refused or failed
  // to resolve ...", "no name server could be reached to resolve ...", "the name servers answered
  // only an unspecified address (0.0.0.0 or ::) for ..."; for a request that was answered, "HTTP
  // status 500 from 127.0.0.1:27579".
  std::string DescribeFailure(const ApiResult& result) const;

 private:
  // The calls in flight, which Stop cuts.
  class InFlight;
  // A result without an answer, for this failure.
  ApiResult Failed(ApiFailure failure, std::string error_name) const;
  // The words of a failure without an answer.
  std::string Cause(ApiFailure failure, const std::string& error_name) const;
  // How long a call waits for its connection, the look-up included.
  std::chrono::seconds::rep ConnectSeconds() const;

  ApiEndpointConfig endpoint_;
  ApiTimeouts timeouts_;
  ApiAuthorization authorization_;
  std::string name_servers_;
  std::unique_ptr<InFlight> in_flight_;
};

// One path segment or query value with every byte outside the unreserved characters written as
// %XX (and "." or ".." as a whole), so that a text from a client can never reach another path,
// query or host.
std::string EncodePathSegment(std::string_view text);

}  // namespace vek::server

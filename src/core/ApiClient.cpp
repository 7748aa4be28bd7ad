#include "core/ApiClient.h"

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <string_view>

#include "core/AsciiCase.h"

namespace vek::server {

class ApiClient::Lease {
 public:
  explicit Lease(const ApiClient& owner) : owner_(owner) {
    {
      std::lock_guard lock(owner_.mutex_);
      if (!owner_.idle_.empty()) {
        client_ = std::move(owner_.idle_.back());
        owner_.idle_.pop_back();
      }
    }
    if (!client_) client_ = owner_.MakeClient();
    watch_ = owner_.deadlines_.Begin(*client_, owner_.timeouts_.deadline);
  }
  ~Lease() {
    // Ended first: a client still to be cut must not serve the next request.
    watch_ = {};
    std::lock_guard lock(owner_.mutex_);
    if (owner_.idle_.size() < kMaxIdleClients) owner_.idle_.push_back(std::move(client_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  // False after Stop: the request must not be sent.
  explicit operator bool() const { return static_cast<bool>(watch_); }
  httplib::Client& operator*() const { return *client_; }
  httplib::Client* operator->() const { return client_.get(); }

 private:
  const ApiClient& owner_;
  std::unique_ptr<httplib::Client> client_;
  CallDeadlines::Watch watch_;
};

namespace {

// Whether the host's name resolves to any address. Asked only after a connection failed, to tell a
// name that cannot be resolved from a host that refuses: a text that is no host name (one with
// credentials in it) is refused by the resolver without asking the network.
bool Resolves(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int error = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (found != nullptr) ::freeaddrinfo(found);
  return error == 0;
}

std::string LibraryErrorName(httplib::Error error) {
  return httplib::to_string(error);
}

}  // namespace

bool ApiResult::NeverSent() const {
  return failure == ApiFailure::Refused || failure == ApiFailure::Unresolved ||
         failure == ApiFailure::ConnectTimeout;
}

ApiClient::ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts,
                     ApiAuthorization authorization)
    : endpoint_(endpoint), timeouts_(timeouts), authorization_(authorization) {}

ApiClient::~ApiClient() = default;

std::unique_ptr<httplib::Client> ApiClient::MakeClient() const {
  auto client = std::make_unique<httplib::Client>(endpoint_.host, endpoint_.port);
  // The library's own limits are each step's; none may outlast the whole call's.
  client->set_connection_timeout(std::min(timeouts_.connect, timeouts_.deadline));
  client->set_read_timeout(timeouts_.deadline);
  client->set_write_timeout(timeouts_.deadline);
  return client;
}

ApiResult ApiClient::Failed(ApiFailure failure, std::string error_name) const {
  ApiResult result;
  result.failure = failure;
  result.cause = Cause(failure, error_name);
  result.error_name = std::move(error_name);
  return result;
}

ApiResult ApiClient::ResultOf(const httplib::Result& result, BoundedBody& body,
                              std::chrono::steady_clock::time_point began) const {
  if (result) return {ApiResponse{result->status, body.Take()}, ApiFailure::None, "", ""};
  const httplib::Error error = result.error();
  const auto failure = [&] {
    if (body.Overflowed()) return ApiFailure::TooLarge;
    if (deadlines_.Stopped()) return ApiFailure::Stopped;
    if (error == httplib::Error::Connection) {
      return Resolves(endpoint_.host) ? ApiFailure::Refused : ApiFailure::Unresolved;
    }
    if (error == httplib::Error::ConnectionTimeout) return ApiFailure::ConnectTimeout;
    // Cut by the deadline's watch, or by the library's own read or write time-out, which is no
    // shorter.
    if (std::chrono::steady_clock::now() - began >= timeouts_.deadline) return ApiFailure::NoAnswer;
    return ApiFailure::Broken;
  }();
  return Failed(failure, LibraryErrorName(error));
}

ApiResult ApiClient::Exchange(httplib::Request& request) const {
  if (authorization_ == ApiAuthorization::Header) request.headers.emplace("Authorization", endpoint_.token);
  BoundedBody body;
  body.Receive(request);
  const auto began = std::chrono::steady_clock::now();
  const Lease client(*this);
  if (!client) return Failed(ApiFailure::Stopped, LibraryErrorName(httplib::Error::Canceled));
  return ResultOf(client->send(request), body, began);
}

ApiResult ApiClient::Get(const std::string& path) const {
  return Send({"GET", path, "", std::nullopt});
}

ApiResult ApiClient::Send(const ApiRequest& request) const {
  httplib::Request out;
  out.method = request.method;
  out.path = request.target;
  out.body = request.body;
  if (request.content_type) out.headers.emplace("Content-Type", *request.content_type);
  return Exchange(out);
}

ApiResult ApiClient::Post(const std::string& path, const std::string& body,
                          const std::string& content_type) const {
  return Send({"POST", path, body, content_type});
}

ApiResult ApiClient::Put(const std::string& path) const {
  return Send({"PUT", path, "", std::nullopt});
}

void ApiClient::PostJson(const std::string& path, const nlohmann::json& body) const {
  Post(path, body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace), "application/json");
}

void ApiClient::Stop() const {
  deadlines_.Stop();
}

std::string ApiClient::Where() const {
  const std::string_view host = endpoint_.host;
  // Credentials written into the address ("user:password@host") never reach a line.
  const std::size_t at = host.rfind('@');
  if (at == std::string_view::npos) return fmt::format("{}:{}", host, endpoint_.port);
  return fmt::format("***@{}:{}", host.substr(at + 1), endpoint_.port);
}

std::string ApiClient::DescribeFailure(const ApiResult& result) const {
  if (result.response) return fmt::format("HTTP status {} from {}", result.response->status, Where());
  return Cause(result.failure, result.error_name);
}

std::string ApiClient::Cause(ApiFailure failure, const std::string& error_name) const {
  switch (failure) {
    case ApiFailure::None:
      break;
    case ApiFailure::Refused:
      return fmt::format("connection refused by {}", Where());
    case ApiFailure::Unresolved:
      return fmt::format("the host name of {} could not be resolved", Where());
    case ApiFailure::ConnectTimeout:
      return fmt::format("no connection to {} within {} s", Where(),
                         std::min(timeouts_.connect, timeouts_.deadline).count());
    case ApiFailure::NoAnswer:
      return fmt::format("no answer within {} s from {}", timeouts_.deadline.count(), Where());
    case ApiFailure::Broken:
      return fmt::format("the connection to {} ended before an answer ({})", Where(), error_name);
    case ApiFailure::TooLarge:
      return AnswerOverTheBound(Where());
    case ApiFailure::Stopped:
      return fmt::format("the request to {} was cut short by the stop", Where());
  }
  return fmt::format("no answer from {} ({})", Where(), error_name);
}

std::string EncodePathSegment(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // A segment of only dots would be taken as "this folder" or "the folder above" by anything
  // that tidies the path on the way, so its dots are written as %2E too.
  const bool dot_segment = text == "." || text == "..";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved =
        !dot_segment && (IsAsciiLetterOrDigit(c) || c == '-' || c == '.' || c == '_' || c == '~');
    if (unreserved) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kDigits[byte >> 4]);
      out.push_back(kDigits[byte & 0xF]);
    }
  }
  return out;
}

}  // namespace vek::server

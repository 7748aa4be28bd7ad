#include "core/ApiClient.h"

#include <fmt/format.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>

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

ApiResult Refused() {
  return {std::nullopt, static_cast<int>(httplib::Error::Canceled), ApiFailure::Stopped};
}

}  // namespace

ApiClient::ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts,
                     ApiAuthorization authorization)
    : endpoint_(endpoint), timeouts_(timeouts), authorization_(authorization) {}

ApiClient::~ApiClient() = default;

std::unique_ptr<httplib::Client> ApiClient::MakeClient() const {
  auto client = std::make_unique<httplib::Client>(endpoint_.host, endpoint_.port);
  if (authorization_ == ApiAuthorization::Header)
    client->set_default_headers({{"Authorization", endpoint_.token}});
  // The library's own limits are each step's; none may outlast the whole call's.
  client->set_connection_timeout(std::min(timeouts_.connect, timeouts_.deadline));
  client->set_read_timeout(timeouts_.deadline);
  client->set_write_timeout(timeouts_.deadline);
  return client;
}

ApiResult ApiClient::ResultOf(const httplib::Result& result,
                              std::chrono::steady_clock::time_point began) const {
  if (result) return {ApiResponse{result->status, result->body}, 0, ApiFailure::None};
  const httplib::Error error = result.error();
  const auto failure = [&] {
    if (deadlines_.Stopped()) return ApiFailure::Stopped;
    if (error == httplib::Error::Connection) return ApiFailure::Refused;
    if (error == httplib::Error::ConnectionTimeout) return ApiFailure::ConnectTimeout;
    // Cut by the deadline's watch, or by the library's own read or write time-out, which is no
    // shorter.
    if (std::chrono::steady_clock::now() - began >= timeouts_.deadline) return ApiFailure::NoAnswer;
    return ApiFailure::Broken;
  }();
  return {std::nullopt, static_cast<int>(error), failure};
}

ApiResult ApiClient::Get(const std::string& path) const {
  const auto began = std::chrono::steady_clock::now();
  const Lease client(*this);
  if (!client) return Refused();
  return ResultOf(client->Get(path), began);
}

ApiResult ApiClient::Send(const ApiRequest& request) const {
  httplib::Request out;
  out.method = request.method;
  out.path = request.target;
  out.body = request.body;
  if (authorization_ == ApiAuthorization::Header) out.headers.emplace("Authorization", endpoint_.token);
  if (request.content_type) out.headers.emplace("Content-Type", *request.content_type);
  const auto began = std::chrono::steady_clock::now();
  const Lease client(*this);
  if (!client) return Refused();
  return ResultOf(client->send(out), began);
}

ApiResult ApiClient::Post(const std::string& path, const std::string& body,
                          const std::string& content_type) const {
  return Send({"POST", path, body, content_type});
}

ApiResult ApiClient::Put(const std::string& path) const {
  return Send({"PUT", path, "", std::nullopt});
}

std::string ApiErrorName(int error) {
  return httplib::to_string(static_cast<httplib::Error>(error));
}

bool ApiRequestNeverSent(int error) {
  switch (static_cast<httplib::Error>(error)) {
    case httplib::Error::Connection:
    case httplib::Error::BindIPAddress:
    case httplib::Error::ConnectionTimeout:
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
      return true;
    default:
      return false;
  }
}

void ApiClient::PostJson(const std::string& path, const nlohmann::json& body) const {
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  const Lease client(*this);
  if (client) client->Post(path, text, "application/json");
}

void ApiClient::Stop() const {
  deadlines_.Stop();
}

std::string ApiClient::Where() const {
  return fmt::format("{}:{}", endpoint_.host, endpoint_.port);
}

std::string ApiClient::DescribeFailure(const ApiResult& result) const {
  switch (result.failure) {
    case ApiFailure::None:
      return fmt::format("HTTP status {} from {}", result.response ? result.response->status : 0, Where());
    case ApiFailure::Refused:
      return fmt::format("connection refused by {}", Where());
    case ApiFailure::ConnectTimeout:
      return fmt::format("no connection to {} within {} s", Where(),
                         std::min(timeouts_.connect, timeouts_.deadline).count());
    case ApiFailure::NoAnswer:
      return fmt::format("no answer within {} s from {}", timeouts_.deadline.count(), Where());
    case ApiFailure::Broken:
      return fmt::format("the connection to {} ended before an answer ({})", Where(),
                         ApiErrorName(result.error));
    case ApiFailure::Stopped:
      return fmt::format("the request to {} was cut short by the stop", Where());
  }
  return fmt::format("no answer from {} ({})", Where(), ApiErrorName(result.error));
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

#include "core/ApiClient.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vek::server {

class ApiClient::Lease {
 public:
  explicit Lease(const ApiClient& owner) : owner_(owner) {
    std::lock_guard lock(owner_.mutex_);
    if (owner_.idle_.empty()) {
      client_ = owner_.MakeClient();
    } else {
      client_ = std::move(owner_.idle_.back());
      owner_.idle_.pop_back();
    }
    owner_.busy_.push_back(client_.get());
  }
  ~Lease() {
    std::lock_guard lock(owner_.mutex_);
    std::erase(owner_.busy_, client_.get());
    if (owner_.idle_.size() < kMaxIdleClients) owner_.idle_.push_back(std::move(client_));
  }
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;

  httplib::Client& operator*() const { return *client_; }
  httplib::Client* operator->() const { return client_.get(); }

 private:
  const ApiClient& owner_;
  std::unique_ptr<httplib::Client> client_;
};

ApiClient::ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts,
                     ApiAuthorization authorization)
    : endpoint_(endpoint), timeouts_(timeouts), authorization_(authorization) {}

ApiClient::~ApiClient() = default;

std::unique_ptr<httplib::Client> ApiClient::MakeClient() const {
  auto client = std::make_unique<httplib::Client>(endpoint_.host, endpoint_.port);
  if (authorization_ == ApiAuthorization::Header)
    client->set_default_headers({{"Authorization", endpoint_.token}});
  client->set_connection_timeout(timeouts_.connect);
  client->set_read_timeout(timeouts_.read);
  client->set_write_timeout(timeouts_.write);
  return client;
}

ApiResult ApiClient::Get(const std::string& path) const {
  const Lease client(*this);
  const httplib::Result result = client->Get(path);
  if (!result) return {std::nullopt, static_cast<int>(result.error())};
  return {ApiResponse{result->status, result->body}, 0};
}

ApiResult ApiClient::Send(const ApiRequest& request) const {
  httplib::Request out;
  out.method = request.method;
  out.path = request.target;
  out.body = request.body;
  if (authorization_ == ApiAuthorization::Header) out.headers.emplace("Authorization", endpoint_.token);
  if (request.content_type) out.headers.emplace("Content-Type", *request.content_type);
  const Lease client(*this);
  const httplib::Result result = client->send(out);
  if (!result) return {std::nullopt, static_cast<int>(result.error())};
  return {ApiResponse{result->status, result->body}, 0};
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
  client->Post(path, text, "application/json");
}

void ApiClient::Stop() const {
  std::lock_guard lock(mutex_);
  for (httplib::Client* client : busy_) client->stop();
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
    const bool unreserved = !dot_segment && ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                             (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                                             byte == '_' || byte == '~');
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

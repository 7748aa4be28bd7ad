#include "core/ApiClient.h"

#include <httplib.h>

#include <nlohmann/json.hpp>

namespace vek::server {

ApiClient::ApiClient(const ApiEndpointConfig& endpoint, const ApiTimeouts& timeouts)
    : client_(std::make_unique<httplib::Client>(endpoint.host, endpoint.port)) {
  client_->set_default_headers({{"Authorization", endpoint.token}});
  client_->set_connection_timeout(timeouts.connect);
  client_->set_read_timeout(timeouts.read);
  client_->set_write_timeout(timeouts.write);
}

ApiClient::~ApiClient() = default;

namespace {

ApiResult ToApiResult(const httplib::Result& result) {
  if (!result) return {std::nullopt, static_cast<int>(result.error())};
  return {ApiResponse{result->status, result->body}, 0};
}

}  // namespace

ApiResult ApiClient::Get(const std::string& path) const {
  return ToApiResult(client_->Get(path));
}

ApiResult ApiClient::Post(const std::string& path, const std::string& body,
                          const std::string& content_type) const {
  return ToApiResult(client_->Post(path, body, content_type));
}

ApiResult ApiClient::Put(const std::string& path) const {
  return ToApiResult(client_->Put(path));
}

std::string ApiErrorName(int error) {
  return httplib::to_string(static_cast<httplib::Error>(error));
}

void ApiClient::PostJson(const std::string& path, const nlohmann::json& body) const {
  const std::string text = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::strict);
  client_->Post(path, text, "application/json");
}

void ApiClient::Stop() const {
  client_->stop();
}

std::string EncodePathSegment(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                            byte == '~';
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

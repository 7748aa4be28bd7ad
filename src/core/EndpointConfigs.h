#pragma once
// Where the HTTP client of a backend service connects and what it sends, built by the server
// from its configuration sections.
#include <cstdint>
#include <string>

namespace vek::server {

struct ApiEndpointConfig {
  std::string host;
  std::int32_t port = 0;
  // Sent as the whole "Authorization" header value.
  std::string token;
};

// The keep-alive's id and secret go in each notice's path and query, so its endpoint has no token.
struct WatchdogEndpointConfig {
  ApiEndpointConfig endpoint;
  std::string id;
  std::string secret;
};

}  // namespace vek::server

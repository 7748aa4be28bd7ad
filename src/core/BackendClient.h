#pragma once
// The client of a backend that may have no host: none then, and the backend is never called.
#include <optional>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"

namespace vek::server {

inline std::optional<ApiClient> BackendClient(const std::optional<ApiEndpointConfig>& endpoint,
                                              const ApiTimeouts& timeouts,
                                              ApiAuthorization authorization = ApiAuthorization::Header) {
  if (!endpoint) return std::nullopt;
  return std::optional<ApiClient>(std::in_place, *endpoint, timeouts, authorization);
}

}  // namespace vek::server

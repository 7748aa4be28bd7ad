#include "world/RemoteRestrictions.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <spdlog/logger.h>

#include "core/HttpAddress.h"
#include "world/RestrictionFiles.h"

namespace vek::server {

namespace {

constexpr int kDefaultHttpPort = 80;

// Plain HTTP only: the shared client speaks nothing else.
std::optional<ApiEndpointConfig> ParseAddress(const std::string& url) {
  const std::optional<HttpAddress> address = ParseHttpAddress(url);
  if (!address) return std::nullopt;
  ApiEndpointConfig endpoint;
  endpoint.host = address->host;
  if (endpoint.host.front() == '[') endpoint.host = endpoint.host.substr(1, endpoint.host.size() - 2);
  endpoint.port = address->port ? std::stoi(*address->port) : kDefaultHttpPort;
  if (endpoint.port <= 0 || endpoint.port > 65535) return std::nullopt;
  return endpoint;
}

}  // namespace

RemoteRestrictionSource RemoteRestrictionSource::FromEnvironment() {
  RemoteRestrictionSource source;
  if (const char* value = std::getenv(kRestrictionsUrlVariable); value != nullptr) source.url = value;
  return source;
}

std::vector<Restriction> FetchRemoteRestrictions(const RemoteRestrictionSource& source,
                                                 spdlog::logger& logger) {
  if (source.url.empty()) return {};
  const auto fail = [&](const std::string& why) {
    logger.warn(
        "vek::VerificationService.ReloadRestrictionConfigs() => Remote restriction rules from '{}' not loaded: {}",
        source.url, why);
    return std::vector<Restriction>{};
  };
  try {
    const std::optional<ApiEndpointConfig> endpoint = ParseAddress(source.url);
    if (!endpoint)
      return fail(std::string(kRestrictionsUrlVariable) + " must name a service as http://host:port");
    const ApiClient client(*endpoint, source.timeouts);
    const ApiResult result = client.Get(kRestrictionsPath);
    if (!result.response) return fail(client.DescribeFailure(result));
    if (result.response->status != 200) return fail("status " + std::to_string(result.response->status));
    return ParseRestrictionConfig(result.response->body);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vek::server

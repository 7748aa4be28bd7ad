#include "core/UpdateCheck.h"

#include <fmt/format.h>

#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "core/ApiClient.h"
#include "core/HttpAddress.h"
#include "wire/Vyjson.h"

namespace vek::server {

namespace {

// The service's host and port from http://host[:port].
ApiEndpointConfig VersioningEndpoint(const std::string& baseUrl) {
  const std::optional<HttpAddress> address = ParseHttpAddress(baseUrl);
  if (!address || address->trailing_slash) {
    throw std::runtime_error(fmt::format("not a versioning service's address: '{}'", baseUrl));
  }
  const int port = address->port ? std::stoi(*address->port) : 80;
  return ApiEndpointConfig{address->host, port, ""};
}

}  // namespace

std::optional<std::string> VersioningUrlFromEnvironment() {
  const char* value = std::getenv(kVersioningUrlVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Plain HTTP, as every backend is spoken to.
  const std::optional<HttpAddress> address = ParseHttpAddress(value);
  if (!address) {
    throw std::runtime_error(fmt::format("{} must name a versioning service as http://host:port, not '{}'",
                                         kVersioningUrlVariable, value));
  }
  std::string url(value);
  if (address->trailing_slash) url.pop_back();
  return url;
}

VersionVerdict QueryVersioningService(const std::string& baseUrl) {
  const ApiClient client(VersioningEndpoint(baseUrl),
                         ApiTimeouts{.connect = kVersioningConnectTimeout, .deadline = kVersioningDeadline},
                         ApiAuthorization::None);
  ApiResult answer = client.Get(std::string(kVersioningPath));
  // An answer past a bound is one, and one that cannot be read, as a body that is no JSON.
  if (answer.PastABound()) throw std::runtime_error(client.DescribeFailure(answer));
  if (!answer.response) return {};
  if (answer.response->status != 200) throw std::runtime_error("Update failure");

  const nlohmann::json body = vyjson::parse(answer.response->body);
  VersionVerdict verdict;
  verdict.current = body.at("current").get<std::string>();
  if (verdict.current == kBuildVersionTag) {
    verdict.kind = VersionVerdict::Kind::Current;
    verdict.current.clear();
    return verdict;
  }
  verdict.kind = VersionVerdict::Kind::Outdated;
  verdict.link = body.at("link").get<std::string>();
  return verdict;
}

void WaitForEnter(std::istream& input) {
  input.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

}  // namespace vek::server

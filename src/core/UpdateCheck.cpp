#include "core/UpdateCheck.h"

#include "core/BoundedBody.h"
#include "core/CallDeadlines.h"

#include <fmt/format.h>
#include <httplib.h>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>
#include <string_view>

namespace vek::server {

std::optional<std::string> VersioningUrlFromEnvironment() {
  const char* value = std::getenv(kVersioningUrlVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  static const std::regex address(R"(^(https?://(\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9._-]+)(:[0-9]{1,5})?)/?$)");
  std::cmatch match;
  if (!std::regex_match(value, match, address)) {
    throw std::runtime_error(fmt::format("{} must name a versioning service as http://host:port, not '{}'",
                                         kVersioningUrlVariable, value));
  }
  return match[1].str();
}

VersionVerdict QueryVersioningService(const std::string& baseUrl) {
  httplib::Client client(baseUrl);
  client.set_connection_timeout(kVersioningConnectTimeout);
  client.set_read_timeout(kVersioningDeadline);
  client.set_write_timeout(kVersioningDeadline);
  httplib::Request request;
  request.method = "GET";
  request.path = std::string(kVersioningPath);
  BoundedBody received;
  received.Receive(request);
  CallDeadlines deadlines;
  const httplib::Result answer = [&] {
    const CallDeadlines::Watch watch = deadlines.Begin(client, kVersioningDeadline);
    return client.send(request);
  }();
  // An answer past the bound is one, and one that cannot be read, as a body that is no JSON.
  if (received.Overflowed()) {
    const std::string_view where = std::string_view(baseUrl).substr(baseUrl.find("://") + 3);
    throw std::runtime_error(AnswerOverTheBound(where));
  }
  if (!answer) return {};
  if (answer->status != 200) throw std::runtime_error("Update failure");

  const nlohmann::json body = nlohmann::json::parse(received.Take());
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

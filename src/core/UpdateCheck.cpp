#include "core/UpdateCheck.h"

#include "core/CallDeadlines.h"

#include <fmt/format.h>
#include <httplib.h>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <regex>
#include <stdexcept>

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
  CallDeadlines deadlines;
  const httplib::Result answer = [&] {
    const CallDeadlines::Watch watch = deadlines.Begin(client, kVersioningDeadline);
    return client.Get(std::string(kVersioningPath));
  }();
  if (!answer) return {};
  if (answer->status != 200) throw std::runtime_error("Update failure");

  const nlohmann::json body = nlohmann::json::parse(answer->body);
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

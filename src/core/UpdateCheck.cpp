/*
 * Asks the versioning service once whether this build is current, sorting the answer into three
 * verdicts, and waits for a line of console input.
 */
#include "core/UpdateCheck.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "core/ApiClient.h"
#include "wire/Vyjson.h"

namespace vek::server {

VersionVerdict QueryVersioningService(const ApiEndpointConfig& service) {
  const ApiClient client(service,
                         ApiTimeouts{.connect = kVersioningConnectTimeout, .deadline = kVersioningDeadline},
                         ApiAuthorization::None);
  ApiResult answer = client.Get(std::string(kVersioningPath));
  // An answer past a bound is one, and one that cannot be read, as a body that is no JSON.
  if (answer.PastABound()) throw std::runtime_error(client.DescribeFailure(answer));
  // No response at all is not thrown: the cause is returned in the unreachable verdict for the
  // caller to report.
  if (!answer.response) {
    VersionVerdict unreachable;
    unreachable.unreachable = std::move(answer.cause);
    return unreachable;
  }
  if (answer.response->status != 200) throw std::runtime_error("Update failure");

  const nlohmann::json body = vyjson::parse(answer.response->body);
  VersionVerdict verdict;
  verdict.current = body.at("current").get<std::string>();
  // A match with this build's tag means current; the version text is cleared because it is kept
  // only when outdated, and "link" is read only then, so a current answer need not carry it.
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

/*
 * Fetches the remote restriction rules with one GET and turns every failure into a warning and an
 * empty list.
 */
#include "world/RemoteRestrictions.h"

#include <stdexcept>

#include <spdlog/logger.h>

#include "world/RestrictionFiles.h"

namespace vek::server {

std::vector<Restriction> FetchRemoteRestrictions(const RemoteRestrictionSource& source,
                                                 spdlog::logger& logger) {
  if (!source.endpoint) return {};
  const ApiClient client(*source.endpoint, source.timeouts);
  // Shared by every failing exit: it logs the reason with the client's Where() and returns no
  // rules.
  const auto fail = [&](const std::string& why) {
    logger.warn(
        "vek::VerificationService.ReloadRestrictionConfigs() => Remote restriction rules from {} not loaded: {}",
        client.Where(), why);
    return std::vector<Restriction>{};
  };
  try {
    const ApiResult result = client.Get(kRestrictionsPath);
    if (!result.response) return fail(client.DescribeFailure(result));
    if (result.response->status != 200) return fail("status " + std::to_string(result.response->status));
    return ParseRestrictionConfig(result.response->body);
  } catch (const std::exception& e) {
    return fail(e.what());
  }
}

}  // namespace vek::server

#pragma once
// The rules served by the remote rules service, appended after the local rule files. The service
// is optional: without an address no request is made.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "core/ApiClient.h"
#include "core/EndpointConfigs.h"
#include "world/Restriction.h"
#include "world/WorldLimits.h"

namespace vek::server {

inline constexpr const char* kRestrictionsPath = "/gameplay/vek/restrictions";

struct RemoteRestrictionSource {
  // Where the service is (VEK_RESTRICTIONS_URL's, BackendAddresses.h); none: no remote rules.
  std::optional<ApiEndpointConfig> endpoint;
  ApiTimeouts timeouts{.connect = kRestrictionsConnectTimeout, .deadline = kRestrictionsCallDeadline};
};

// The remote rules, or none. Never throws: no answer, a status other than 200 or a body that is
// not a rule document is logged at warning level, naming the service by its host and port alone,
// and gives no rules.
std::vector<Restriction> FetchRemoteRestrictions(const RemoteRestrictionSource& source,
                                                 spdlog::logger& logger);

}  // namespace vek::server

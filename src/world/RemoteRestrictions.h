#pragma once
// The rules served by the remote rules service, appended after the local rule files. The service
// is optional: without an address no request is made.
#include <chrono>
#include <string>
#include <vector>

#include <spdlog/fwd.h>

#include "core/ApiClient.h"
#include "world/Restriction.h"
#include "world/WorldLimits.h"

namespace vek::server {

// Names the remote rules service, for example http://127.0.0.1:8080. Unset or empty: none.
inline constexpr const char* kRestrictionsUrlVariable = "VEK_RESTRICTIONS_URL";
inline constexpr const char* kRestrictionsPath = "/gameplay/vek/restrictions";

struct RemoteRestrictionSource {
  std::string url;  // http://host[:port]; empty: no remote rules
  ApiTimeouts timeouts{.connect = kRestrictionsConnectTimeout, .deadline = kRestrictionsCallDeadline};

  static RemoteRestrictionSource FromEnvironment();
};

// The remote rules, or none. Never throws: a bad address, no answer, a status other than 200 or a
// body that is not a rule document is logged at warning level and gives no rules.
std::vector<Restriction> FetchRemoteRestrictions(const RemoteRestrictionSource& source,
                                                 spdlog::logger& logger);

}  // namespace vek::server

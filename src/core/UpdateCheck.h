#pragma once
// The start-up question to the versioning service: is this build the current one?
#include <chrono>
#include <istream>
#include <string>
#include <string_view>

#include "core/CoreLimits.h"
#include "core/EndpointConfigs.h"

namespace vek::server {

// The version of this build, as the versioning service names it.
inline constexpr std::string_view kBuildVersionTag = "tolm1.1";
inline constexpr std::string_view kVersioningPath = "/versioning/vek-server";

struct VersionVerdict {
  enum class Kind { Unreachable, Current, Outdated };
  Kind kind = Kind::Unreachable;
  std::string current;      // the service's current version, when outdated
  std::string link;         // the service's download page, when outdated
  std::string unreachable;  // why no answer came, naming the step that failed, when unreachable
};

// Asks the service (VEK_VERSIONING_URL's, BackendAddresses.h). Unreachable when no answer arrives
// at all, with why. Throws std::runtime_error "Update failure" for a status other than 200, and the JSON
// library's error for a body that is not an object with the string "current" (and "link" when
// outdated).
VersionVerdict QueryVersioningService(const ApiEndpointConfig& service);

// Reads input until a line break has been read or the input has ended.
void WaitForEnter(std::istream& input);

}  // namespace vek::server

#pragma once
// What several configuration sections share: the list type and the defaults that a fresh file is
// written with.
#include <string>
#include <string_view>
#include <vector>

namespace vek::server {

// Both built-in secrets are only defaults: start-up refuses RCON with the first and warns
// about the second (CoreServer).
inline constexpr std::string_view kDefaultRconPassword = "tulipfox";
inline constexpr std::string_view kDefaultRemoteAuthToken = "tulipfox";
inline constexpr std::string_view kLoopbackHost = "localhost";

using StringList = std::vector<std::string>;

}  // namespace vek::server

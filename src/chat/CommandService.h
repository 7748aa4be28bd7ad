#pragma once
// The slash-command registry. The command table and its operations come with the chat
// subsystem; every connection already carries the one instance.
#include <string_view>

namespace vek::server {

class CommandService {
 public:
  static constexpr std::string_view component_name = "class vek::server::CommandService";

  CommandService() = default;
  CommandService(const CommandService&) = delete;
  CommandService& operator=(const CommandService&) = delete;
};

}  // namespace vek::server

/*
 * Builds the two parse exceptions: each keeps its name and message as fields and also formats both
 * into what(), e.g. command "msg" with message "x" gives "Command [msg] parse failed: 'x'".
 */
#include "chat/CommandErrors.h"

#include <utility>

#include <fmt/format.h>

namespace vek::server {

// The base is initialized first, so fmt::format reads the parameters before the member
// initializers move them away.
CommandParseError::CommandParseError(std::string command_name, std::string message)
    : std::runtime_error(fmt::format("Command [{}] parse failed: '{}'", command_name, message)),
      command_name_(std::move(command_name)),
      message_(std::move(message)) {}

ArgumentParseError::ArgumentParseError(std::string argument_name, std::string message)
    : std::runtime_error(fmt::format("Argument [{}] parse failed: '{}'", argument_name, message)),
      argument_name_(std::move(argument_name)),
      message_(std::move(message)) {}

}  // namespace vek::server

#pragma once
// Who may run a command, and what anyone else is told. Each command's row names its rights; the
// command runs the one test of them, after its line has been parsed: a caller without rights who
// gives a bad line hears of the line, not of the rights.
#include <string_view>

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

inline constexpr std::string_view kNoPermissionText = " ! You don't have permission to perform this action.";

enum class CommandRight {
  Everyone,
  // Connections holding an RCONComponent; only the handshake grants one.
  Administrators,
};

struct CommandRights {
  CommandRight right = CommandRight::Everyone;
  // The answer to a caller without the right; some commands have always had their own.
  std::string_view refusal = kNoPermissionText;
};

inline constexpr CommandRights kEveryone{CommandRight::Everyone};
inline constexpr CommandRights kAdministrators{CommandRight::Administrators};

// Administrators, and this answer for everyone else.
constexpr CommandRights AdministratorsOnly(std::string_view refusal) {
  return {CommandRight::Administrators, refusal};
}

// Whether the connection may run a command of these rights; one that may not is told the refusal.
bool MayRun(const CommandRights& rights, rivo::DualConnection& connection);

}  // namespace vek::server

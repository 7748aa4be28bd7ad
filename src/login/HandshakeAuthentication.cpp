#include "login/HandshakeAuthentication.h"

#include <fmt/format.h>

#include "core/ConstantTimeEquals.h"
#include "core/LogText.h"
#include "core/Sha256Hex.h"
#include "core/components/RCONComponent.h"
#include "login/AdminsFile.h"
#include "login/RefuseHandshake.h"
#include "login/gpauth/IAuthService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using gpauth::AuthAccessLevelType;

// Case a: the account, checked by the backend.
std::optional<std::string> VerifyAccount(const HandshakeContext& context) {
  const auto auth = context.connection.FindComponent<gpauth::IAuthService>();
  if (auth == nullptr) return "GPA service failure";
  const gpauth::AuthResult result = auth->Authenticate(context.request.username, context.request.access_token);
  if (result.status != gpauth::AuthStatus::Success) return fmt::format("Authentication failure: {}", result.message);
  // Regular and Moderator grant nothing.
  if (static_cast<int>(result.access_level) >= static_cast<int>(AuthAccessLevelType::Administrator)) {
    GrantRconAccess(context);
  }
  const std::string& name = context.request.username;
  if (IsListedInAdminsFile(kAdminsFilePath, name)) {
    context.logger->info("Player '{}' granted admin rights via admins.txt", SafeLogText(name));
    GrantRconAccess(context);
  }
  return std::nullopt;
}

// Case b: the shared server password, whose SHA-256 hex the configuration holds.
std::optional<std::string> VerifySharedPassword(const HandshakeContext& context, const MultiplayerConfig& multiplayer) {
  if (!ConstantTimeEquals(Sha256Hex(context.request.access_token), multiplayer.serverPassword)) {
    return "Authorization failure";
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> AuthenticateHandshake(const HandshakeContext& context, const CoreServerConfig& config) {
  if (config.auth.enabled) return VerifyAccount(context);
  if (config.multiplayer.passwordProtected) return VerifySharedPassword(context, config.multiplayer);
  return std::nullopt;
}

void GrantRconAccess(const HandshakeContext& context) {
  context.connection.AddComponent<components::RCONComponent>();
}

}  // namespace vek::server

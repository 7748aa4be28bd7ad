#include "login/HandshakeAuthentication.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include "core/ConstantTimeEquals.h"
#include "core/PlayerService.h"
#include "core/Sha256Hex.h"
#include "core/components/RCONComponent.h"
#include "login/AdministratorRights.h"
#include "login/AdminsFile.h"
#include "login/FailedAttemptLimiter.h"
#include "login/IdentityService.h"
#include "login/RefuseHandshake.h"
#include "login/gpauth/IAuthService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

constexpr const char* kSignInsLimited = "Too many failed sign-in attempts, try again later";
constexpr const char* kServiceUnavailable =
    "Authentication failure: the account service is unavailable; please try again in a moment";

// Counts a password check in the limiter the web API's account check shares, before the check is
// made: guesses cannot be spread over the two doors, nor slip past the limit side by side.
class CountedAttempt {
 public:
  explicit CountedAttempt(const HandshakeContext& context)
      : context_(context), limiter_(*context.area.failed_sign_ins) {}
  ~CountedAttempt() {
    if (counted_ && !failed_) limiter_.Forgive(context_.ip_text, context_.request.username, Now());
  }
  CountedAttempt(const CountedAttempt&) = delete;
  CountedAttempt& operator=(const CountedAttempt&) = delete;

  // False when this address or name has failed too often: the password must not be checked.
  bool Begin() {
    // The owner's own address stays open to her when guesses from many others fill the name's ceiling.
    const bool known_address =
        context_.area.identities->HasSignedInFrom(context_.request.username, context_.ip_text);
    counted_ = limiter_.TryCount(context_.ip_text, context_.request.username, Now(), known_address);
    return counted_;
  }
  // Keeps the attempt counted; any other end (success, the backend's failure, an error before the
  // answer) takes it back.
  void Failed() { failed_ = true; }

 private:
  Clock::TimePoint Now() const { return context_.area.players->GetClock().Now(); }

  const HandshakeContext& context_;
  FailedAttemptLimiter& limiter_;
  bool counted_ = false;
  bool failed_ = false;
};

// Case a: the account, checked by the backend.
std::optional<HandshakeRefusal> VerifyAccount(const HandshakeContext& context) {
  const auto& auth = context.area.auth;
  if (auth == nullptr) return HandshakeRefusal{"GPA service failure"};
  CountedAttempt attempt(context);
  if (!attempt.Begin()) return HandshakeRefusal{kSignInsLimited};
  const gpauth::AuthResult result =
      auth->Authenticate(context.request.username, context.request.access_token);
  if (result.service_failed) {
    // Nothing was learnt of the password: the attempt is taken back, and the player may try again
    // at once. The owner reads what the service answered; the player, that it is down.
    context.LogBudgeted(spdlog::level::warn, "Account service failure at the sign-in of player '{}':{} - {}",
                        context.request.username, context.ip_text, result.message);
    return HandshakeRefusal{kServiceUnavailable};
  }
  if (result.status != gpauth::AuthStatus::Success) {
    attempt.Failed();
    return HandshakeRefusal{fmt::format("Authentication failure: {}", result.message), RefusalRoad::Guess};
  }
  const std::string& name = context.request.username;
  // Read anew at every sign-in, so that an edit counts at once.
  const bool listed = IsListedInAdminsFile(kAdminsFilePath, name);
  if (listed) context.area.logger->info("Player '{}' granted admin rights via admins.txt", name);
  if (HoldsAdministratorRights(listed, result.access_level)) GrantRconAccess(context);
  return std::nullopt;
}

// Case b: the shared server password, whose SHA-256 hex the configuration holds.
std::optional<HandshakeRefusal> VerifySharedPassword(const HandshakeContext& context,
                                                     const MultiplayerConfig& multiplayer) {
  CountedAttempt attempt(context);
  if (!attempt.Begin()) return HandshakeRefusal{kSignInsLimited};
  if (!ConstantTimeEquals(Sha256Hex(context.request.access_token), multiplayer.serverPassword)) {
    attempt.Failed();
    return HandshakeRefusal{"Authorization failure", RefusalRoad::Guess};
  }
  return std::nullopt;
}

}  // namespace

std::optional<HandshakeRefusal> AuthenticateHandshake(const HandshakeContext& context) {
  const LoginArea& area = context.area;
  if (area.auth_config.enabled) return VerifyAccount(context);
  const MultiplayerConfig& multiplayer = area.multiplayer_config;
  if (multiplayer.passwordProtected) return VerifySharedPassword(context, multiplayer);
  return std::nullopt;
}

void GrantRconAccess(const HandshakeContext& context) {
  context.connection.AddComponent<components::RCONComponent>();
}

}  // namespace vek::server

#pragma once
// The services the sign-in and the other login handlers use, bound where they are registered.
#include <spdlog/fwd.h>
#include <memory>

#include "core/config/AuthConfig.h"
#include "core/config/MultiplayerConfig.h"
#include "login/ICareerSignInStep.h"

namespace gpauth {
class IAuthService;
}  // namespace gpauth

namespace vek::server {

class AddressLogBudget;
class AnnouncementService;
class BanService;
class FailedAttemptLimiter;
class IdentityService;
class NetworkService;
class OnlineCareerService;
class PlayerService;
class RoleService;
class SignInRegistry;
class VerificationService;

struct LoginArea {
  std::shared_ptr<spdlog::logger> logger;
  // The sections the sign-in reads, as loaded: nothing changes them while the server runs.
  AuthConfig auth_config;
  MultiplayerConfig multiplayer_config;
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<PlayerService> players;
  std::shared_ptr<BanService> bans;
  std::shared_ptr<RoleService> roles;
  std::shared_ptr<VerificationService> verification;
  std::shared_ptr<IdentityService> identities;
  std::shared_ptr<SignInRegistry> sign_ins;
  // Shared with the web API's account check.
  std::shared_ptr<FailedAttemptLimiter> failed_sign_ins;
  std::shared_ptr<AnnouncementService> announcements;
  // The budgets of the lines that any address can cause: a handshake asked for or refused, and
  // one let through.
  std::shared_ptr<AddressLogBudget> handshake_lines;
  // The budget of the lines of a wrong password, a road of its own so that no other line hides
  // which account is being guessed at.
  std::shared_ptr<AddressLogBudget> guess_lines;
  // The budget of the lines of a refused ban, which no limiter holds back.
  std::shared_ptr<AddressLogBudget> banned_lines;
  std::shared_ptr<AddressLogBudget> sign_in_lines;
  // The budget of the lines of a signed-in player's requests, which it can repeat at will.
  std::shared_ptr<AddressLogBudget> request_lines;
  // Empty while authentication is off.
  std::shared_ptr<gpauth::IAuthService> auth;
  std::shared_ptr<OnlineCareerService> career;
  // The career's greeting of a player who has joined, while the career is on.
  std::shared_ptr<ICareerSignInStep> career_sign_in;
};

}  // namespace vek::server

#pragma once
// The authentication backend: checks a player's credentials at sign-in and for the web API's
// account check. Local accounts and the remote service both implement it.
#include <optional>
#include <string_view>

#include "login/gpauth/AuthTypes.h"

namespace gpauth {

class IAuthService {
 public:
  virtual ~IAuthService() = default;

  // Blocking; never throws: every failure is a result with its status and message. Safe to call
  // from several threads at once.
  virtual AuthResult Authenticate(std::string_view username, std::string_view password) = 0;
  // The level of the account of this name (matched as a sign-in matches it): Invalid for no such
  // account; nothing when the backend cannot tell without the password, as a remote service, which
  // answers only a sign-in. Throws when the accounts cannot be read.
  virtual std::optional<AuthAccessLevelType> AccessLevelOf(std::string_view /*username*/) {
    return std::nullopt;
  }
  // The server is stopping: a check waiting on a remote service fails now, and every later one at
  // once. A check that waits on nothing remote has nothing to cut.
  virtual void Stop() {}
};

}  // namespace gpauth

#pragma once
// The account store behind the local authentication backend; none with the remote backend.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "login/gpauth/AuthTypes.h"

namespace gpauth {

class IAccountService {
 public:
  virtual ~IAccountService() = default;

  // Each operation that can fail returns its error text; nothing means done.
  using Outcome = std::optional<std::string>;

  virtual Outcome CreateAccountWithHash(std::string_view /*username*/, std::string_view /*salt*/,
                                        std::string_view /*hash*/, AuthAccessLevelType /*access*/) {
    return "Direct account creation is not supported on this AccountService";
  }
  virtual Outcome CreateAccount(std::string_view username, std::string_view password,
                                AuthAccessLevelType access) = 0;
  virtual Outcome DeleteAccount(std::string_view username) = 0;
  virtual Outcome RenameAccount(std::int32_t account_id, std::string_view new_username) = 0;
  virtual Outcome SetPassword(std::int32_t account_id, std::string_view password) = 0;
  virtual Outcome SetAccessLevel(std::int32_t account_id, AuthAccessLevelType access) = 0;
  virtual std::optional<AuthAccount> FindAccountById(std::int32_t account_id) = 0;
  virtual std::optional<AuthAccount> FindAccountByUsername(std::string_view username) = 0;
  virtual Outcome EnumerateAccounts(const std::function<bool(const AuthAccount&)>& filter,
                                    const std::function<void(const AuthAccount&)>& action) = 0;
  virtual Outcome RegenerateUuid(std::int32_t account_id) = 0;
};

}  // namespace gpauth

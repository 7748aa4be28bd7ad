#pragma once
// Local accounts in the SQLite table "accounts": the authentication backend and the account store
// of the "local" method. Safe to call from several threads at once: each operation runs its
// statements alone on the one connection, so a name check and the write after it cannot
// interleave with another caller's.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "core/sqlite/LockedDatabase.h"
#include "login/gpauth/IAccountService.h"
#include "login/gpauth/IAuthService.h"

namespace gpauth::sqlite {

class SqlAuthService final : public IAuthService, public IAccountService {
 public:
  // Opens (creating when missing) the file and brings the table to its model, logging each
  // migration on logger; throws, after logging why, when that would drop the accounts (see
  // vek::sqlite::SyncKeepingRows).
  explicit SqlAuthService(const std::string& db_path, std::shared_ptr<spdlog::logger> logger = nullptr);

  AuthResult Authenticate(std::string_view username, std::string_view password) override;
  std::optional<AuthAccessLevelType> AccessLevelOf(std::string_view username) override;

  Outcome CreateAccountWithHash(std::string_view username, std::string_view salt, std::string_view hash,
                                AuthAccessLevelType access) override;
  Outcome CreateAccount(std::string_view username, std::string_view password,
                        AuthAccessLevelType access) override;
  Outcome DeleteAccount(std::string_view username) override;
  Outcome RenameAccount(std::int32_t account_id, std::string_view new_username) override;
  Outcome SetPassword(std::int32_t account_id, std::string_view password) override;
  Outcome SetAccessLevel(std::int32_t account_id, AuthAccessLevelType access) override;
  std::optional<AuthAccount> FindAccountById(std::int32_t account_id) override;
  std::optional<AuthAccount> FindAccountByUsername(std::string_view username) override;
  // The callbacks run on a copy of the rows taken at the start, outside the lock, so they may call
  // the service themselves.
  Outcome EnumerateAccounts(const std::function<bool(const AuthAccount&)>& filter,
                            const std::function<void(const AuthAccount&)>& action) override;
  Outcome RegenerateUuid(std::int32_t account_id) override;

 private:
  vek::sqlite::LockedDatabase database_;
};

}  // namespace gpauth::sqlite

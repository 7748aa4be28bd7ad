/*
 * Implements local accounts over one SQLite connection held by a LockedDatabase, and each
 * operation runs its statements inside database_.With, which keeps a look-up and the write that
 * follows it together. User names are stored lowered by AsciiLower, and every look-up lowers the
 * name first, so names match without regard to ASCII case. Authenticate turns every failure into a
 * result, while the account operations return an error text or nothing. FirstAccountWhere and
 * Change are the shared query and write helpers.
 */
#include "login/gpauth/sqlite/SqlAuthService.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include <SQLiteCpp/Exception.h>
#include <SQLiteCpp/Statement.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include "core/AsciiCase.h"
#include "core/sqlite/SyncKeepingRows.h"
#include "login/gpauth/sqlite/AccountUuid.h"
#include "login/gpauth/sqlite/AccountsTable.h"
#include "login/gpauth/sqlite/PasswordHash.h"

namespace gpauth::sqlite {

namespace {

// Names are shown to every player and typed in commands: short, and of characters every client
// font and command line handles.
constexpr std::size_t kMinUsernameLength = 2;
// Counted in bytes of the name as given, before lowering: "ab" passes and "a" fails.
constexpr std::size_t kMaxUsernameLength = 32;

using vek::server::AsciiLower;

// Only ASCII letters, digits and _ . - # ! pass, so a name with a space or any non-ASCII byte is
// refused.
bool IsUsernameByte(char c) {
  return vek::server::IsAsciiLetterOrDigit(c) || c == '_' || c == '.' || c == '-' || c == '#' || c == '!';
}

// Whole seconds since the Unix epoch, stored as the account's creation_time.
std::int64_t UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

AuthResult Failure(AuthStatus status, std::string message) {
  return AuthResult{status, -1, AuthAccessLevelType::Invalid, std::move(message)};
}

// The database could not be read (locked past its wait, broken): no password was checked.
AuthResult ServiceFailure(std::string message) {
  AuthResult result = Failure(AuthStatus::InternalError, std::move(message));
  result.service_failed = true;
  return result;
}

// The first row (in table order) whose column equals the value.
template <class Value>
std::optional<AuthAccount> FirstAccountWhere(SQLite::Database& db, const char* column, const Value& value) {
  // The column name is formatted into the SQL, so callers pass only fixed column names, and the
  // value is bound. ORDER BY id picks the row with the lowest id if several ever match.
  SQLite::Statement query(
      db, fmt::format("SELECT {} FROM accounts WHERE {} = ? ORDER BY id LIMIT 1", kAccountColumns, column));
  query.bind(1, value);
  if (!query.executeStep()) return std::nullopt;
  return ReadAccount(query);
}

// Runs one bound UPDATE or DELETE and tells whether it touched a row.
template <class... Values>
bool Change(SQLite::Database& db, const char* sql, const Values&... values) {
  SQLite::Statement statement(db, sql);
  // The fold binds the values to placeholders 1, 2, and so on in argument order, so they must
  // follow the ? marks of the SQL.
  int index = 0;
  (statement.bind(++index, values), ...);
  // exec returns the number of rows changed; zero means no row matched the WHERE.
  return statement.exec() > 0;
}

}  // namespace

SqlAuthService::SqlAuthService(const std::string& db_path, std::shared_ptr<spdlog::logger> logger)
    : database_(db_path) {
  // The table is brought to its model before any other call can use the database.
  database_.With([&](SQLite::Database& db) {
    vek::sqlite::SyncKeepingRows(db, AccountsTable(), "SqlAuthService", std::move(logger),
                                 vek::sqlite::NewTableLine::Logged);
  });
}

AuthResult SqlAuthService::Authenticate(std::string_view username, std::string_view password) {
  // Empty fields are refused before the database is touched, as invalid credentials rather than a
  // service failure.
  if (username.empty()) return Failure(AuthStatus::InvalidCredentials, "Username not specified");
  if (password.empty()) return Failure(AuthStatus::InvalidCredentials, "Password not specified");
  try {
    // Lowered as stored, so "Bob" finds the row "bob".
    const std::string name = AsciiLower(username);
    const std::optional<AuthAccount> account =
        database_.With([&](SQLite::Database& db) { return FirstAccountWhere(db, "username", name); });
    if (!account) return Failure(AuthStatus::InvalidUsername, "Account not found");
    // The password is hashed again with the row's own salt and compared with the stored hash.
    if (!HashesEqual(PasswordHash(password, account->password_salt), account->password_hash)) {
      return Failure(AuthStatus::InvalidPassword, "Invalid password");
    }
    return AuthResult{AuthStatus::Success, account->id, account->access, "Succesfully authorized!"};
  } catch (const std::exception& e) {
    // Any exception, such as a locked or unreadable database, becomes a service failure: no
    // password was judged.
    return ServiceFailure(fmt::format("Caught exception: {}", e.what()));
  } catch (...) {
    return ServiceFailure("Caught unknown exception");
  }
}

std::optional<AuthAccessLevelType> SqlAuthService::AccessLevelOf(std::string_view username) {
  // Unlike Authenticate, this does not catch, so a database error reaches the caller.
  const std::optional<AuthAccount> account = FindAccountByUsername(username);
  return account ? account->access : AuthAccessLevelType::Invalid;
}

IAccountService::Outcome SqlAuthService::CreateAccountWithHash(std::string_view username,
                                                               std::string_view salt, std::string_view hash,
                                                               AuthAccessLevelType access) {
  // The checks run in this order, so an empty name reports its own message before the length check
  // would.
  if (username.empty()) return "Empty usernames are not allowed";
  if (username.size() < kMinUsernameLength || username.size() > kMaxUsernameLength) {
    return "Invalid username length";
  }
  if (!std::all_of(username.begin(), username.end(), IsUsernameByte)) {
    return "Invalid username: use [a-z A-Z _ . - # !]";
  }
  const auto level = static_cast<std::int32_t>(access);
  // Invalid (-1) is refused; only Regular to God, 0 to 3, may be stored.
  if (level < static_cast<std::int32_t>(AuthAccessLevelType::Regular) ||
      level > static_cast<std::int32_t>(AuthAccessLevelType::God)) {
    return fmt::format("Invalid AuthAccessLevelType '{}'", level);
  }
  // The row stores the lowered name, while the error messages quote the name as given.
  const std::string name = AsciiLower(username);
  return database_.With([&](SQLite::Database& db) -> Outcome {
    // The look-up gives the usual message; the unique index on username catches a creation that
    // slips past it from elsewhere.
    if (FirstAccountWhere(db, "username", name)) return fmt::format("Account '{}' already exists", username);
    SQLite::Statement insert(
        db,
        "INSERT INTO accounts (uuid, username, access, password_salt, password_hash, permissions_json, creation_time) VALUES (NULL, ?, ?, ?, ?, NULL, ?)");
    insert.bind(1, name);
    insert.bind(2, level);
    insert.bind(3, std::string(salt));
    insert.bind(4, std::string(hash));
    insert.bind(5, static_cast<std::int64_t>(UnixNow()));
    try {
      insert.exec();
    } catch (const SQLite::Exception& error) {
      // Another process created the name between the look-up and the insert.
      if (error.getExtendedErrorCode() == SQLITE_CONSTRAINT_UNIQUE) {
        return fmt::format("Account '{}' already exists", username);
      }
      throw;
    }
    return std::nullopt;
  });
}

IAccountService::Outcome SqlAuthService::CreateAccount(std::string_view username, std::string_view password,
                                                       AuthAccessLevelType access) {
  // A fresh salt for each account, so two accounts with one password have different hashes.
  const std::string salt = NewPasswordSalt();
  return CreateAccountWithHash(username, salt, PasswordHash(password, salt), access);
}

// Matches by lowered name, so deleting "Bob" removes "bob"; when no row is deleted, the result is
// "not found".
IAccountService::Outcome SqlAuthService::DeleteAccount(std::string_view username) {
  if (username.empty()) return "Username not specified";
  const std::string name = AsciiLower(username);
  const bool deleted = database_.With(
      [&](SQLite::Database& db) { return Change(db, "DELETE FROM accounts WHERE username = ?", name); });
  if (!deleted) return "Account not found";
  return std::nullopt;
}

IAccountService::Outcome SqlAuthService::RenameAccount(std::int32_t account_id,
                                                       std::string_view new_username) {
  const std::string name = AsciiLower(new_username);
  // The name check and the update run in one With call, so no other operation of this service can
  // take the name between them.
  return database_.With([&](SQLite::Database& db) -> Outcome {
    if (FirstAccountWhere(db, "username", name)) return "Username already in use";
    if (!Change(db, "UPDATE accounts SET username = ? WHERE id = ?", name, account_id))
      return "Account not found";
    return std::nullopt;
  });
}

IAccountService::Outcome SqlAuthService::SetPassword(std::int32_t account_id, std::string_view password) {
  // Each change draws a new salt, so the stored salt and hash are both replaced.
  const std::string salt = NewPasswordSalt();
  const std::string hash = PasswordHash(password, salt);
  const bool changed = database_.With([&](SQLite::Database& db) {
    return Change(db, "UPDATE accounts SET password_salt = ?, password_hash = ? WHERE id = ?", salt, hash,
                  account_id);
  });
  if (!changed) return "Account not found";
  return std::nullopt;
}

IAccountService::Outcome SqlAuthService::SetAccessLevel(std::int32_t account_id, AuthAccessLevelType access) {
  // The level is written as its integer value; an unknown id changes no row and reports "not
  // found".
  const bool changed = database_.With([&](SQLite::Database& db) {
    return Change(db, "UPDATE accounts SET access = ? WHERE id = ?", static_cast<std::int32_t>(access),
                  account_id);
  });
  if (!changed) return "Account not found";
  return std::nullopt;
}

std::optional<AuthAccount> SqlAuthService::FindAccountById(std::int32_t account_id) {
  return database_.With([&](SQLite::Database& db) { return FirstAccountWhere(db, "id", account_id); });
}

std::optional<AuthAccount> SqlAuthService::FindAccountByUsername(std::string_view username) {
  const std::string name = AsciiLower(username);
  return database_.With([&](SQLite::Database& db) { return FirstAccountWhere(db, "username", name); });
}

IAccountService::Outcome SqlAuthService::EnumerateAccounts(
    const std::function<bool(const AuthAccount&)>& filter,
    const std::function<void(const AuthAccount&)>& action) {
  try {
    // All rows are read first, in id order, so the filter and action see them in that order.
    const std::vector<AuthAccount> accounts = database_.With([](SQLite::Database& db) {
      SQLite::Statement query(db, fmt::format("SELECT {} FROM accounts ORDER BY id", kAccountColumns));
      std::vector<AuthAccount> rows;
      while (query.executeStep()) rows.push_back(ReadAccount(query));
      return rows;
    });
    for (const AuthAccount& account : accounts) {
      if (filter(account)) action(account);
    }
    return std::nullopt;
  } catch (const std::exception& e) {
    // Only std::exception is caught here; a callback's exception of that kind also ends the walk
    // with this text.
    return fmt::format("Caught exception enumerating accounts: {}", e.what());
  }
}

// The UUID is derived from the stored, lower-case name, so regenerating after a rename gives the
// new name's UUID.
IAccountService::Outcome SqlAuthService::RegenerateUuid(std::int32_t account_id) {
  try {
    return database_.With([&](SQLite::Database& db) -> Outcome {
      const std::optional<AuthAccount> account = FirstAccountWhere(db, "id", account_id);
      if (!account) return "Account not found";
      Change(db, "UPDATE accounts SET uuid = ? WHERE id = ?", AccountUuid(account->username), account_id);
      return std::nullopt;
    });
  } catch (const std::exception& e) {
    return fmt::format("Caught exception regenerating account UUID: {}", e.what());
  }
}

}  // namespace gpauth::sqlite

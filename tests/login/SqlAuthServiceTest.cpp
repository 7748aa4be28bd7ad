// Local accounts in a real SQLite file: sign-in answers, account creation rules, the account
// operations and the start-up migration.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <optional>
#include <string>
#include <vector>

#include "core/Sha256Hex.h"
#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/TempFolder.h"

namespace gpauth::sqlite {
namespace {
namespace sql_auth_service_test {

using Level = AuthAccessLevelType;

// Each test gets its own temporary folder and a new file, which the service sets up when it is
// constructed.
class SqlAuthServiceTest : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_.path() / "accounts.sqlite").string(); }

  vek::test::TempFolder folder_;
  // Declared after folder_, so Path() has a folder when this is built, and destroyed before it, so
  // the service lets go of the file before the folder is removed.
  SqlAuthService accounts_{Path()};
};

TEST_F(SqlAuthServiceTest, AuthenticateAnswersEachKindOfCredentials) {
  ASSERT_EQ(accounts_.CreateAccount("Alice", "secret", Level::God), std::nullopt);
  const std::int32_t id = accounts_.FindAccountByUsername("alice")->id;
  struct Case {
    const char* username;
    const char* password;
    AuthStatus status;
    std::int32_t id;
    Level level;
    const char* message;
  };
  // Read the rows in order: an empty name is refused before the password is looked at, so ("", "")
  // names the user. An empty password is refused before any lookup, so "nobody" gets the password
  // message. Names match in any case, but the password must match exactly, with no trimming. Every
  // failure gives id -1 and level Invalid.
  const Case cases[] = {
      {"", "secret", AuthStatus::InvalidCredentials, -1, Level::Invalid, "Username not specified"},
      {"", "", AuthStatus::InvalidCredentials, -1, Level::Invalid, "Username not specified"},
      {"alice", "", AuthStatus::InvalidCredentials, -1, Level::Invalid, "Password not specified"},
      {"nobody", "", AuthStatus::InvalidCredentials, -1, Level::Invalid, "Password not specified"},
      {"bob", "secret", AuthStatus::InvalidUsername, -1, Level::Invalid, "Account not found"},
      {"alice", "Secret", AuthStatus::InvalidPassword, -1, Level::Invalid, "Invalid password"},
      {"alice", "secret ", AuthStatus::InvalidPassword, -1, Level::Invalid, "Invalid password"},
      {"aLiCe", "secret", AuthStatus::Success, id, Level::God, "Succesfully authorized!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.username) + "/" + c.password);
    const AuthResult result = accounts_.Authenticate(c.username, c.password);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.account_id, c.id);
    EXPECT_EQ(result.access_level, c.level);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST_F(SqlAuthServiceTest, AuthenticateTurnsADatabaseErrorIntoAnInternalError) {
  // A second connection removes the table under the open service, so its next query fails inside
  // SQLite.
  SQLite::Database(Path(), SQLite::OPEN_READWRITE).exec("DROP TABLE accounts");
  const AuthResult result = accounts_.Authenticate("alice", "secret");
  EXPECT_EQ(result.status, AuthStatus::InternalError);
  EXPECT_EQ(result.account_id, -1);
  EXPECT_EQ(result.access_level, Level::Invalid);
  // The SQLite error text comes back after a fixed prefix instead of leaving the call as an
  // exception.
  EXPECT_EQ(result.message, "Caught exception: no such table: accounts");
}

// Checks run in a fixed order, which the rows below pin down: empty, length, characters, access
// level, then a taken name.
TEST_F(SqlAuthServiceTest, CreateAccountWithHashChecksInOrder) {
  ASSERT_EQ(accounts_.CreateAccountWithHash("taken", "1", "h", Level::Regular), std::nullopt);
  const std::string badCharacters = "Invalid username: use [a-z A-Z _ . - # !]";
  struct Case {
    std::string username;
    Level level;
    std::optional<std::string> error;
  };
  // Lengths 2 to 32 pass, as "ab" and 32 'Z's show. 32 '$'s with level Invalid report characters,
  // so characters are checked before the level. "Taken" with level 4 reports the level, so the
  // level is checked before the duplicate. The last valid row shows digits pass too.
  const Case cases[] = {
      {"", Level::Regular, "Empty usernames are not allowed"},
      {"a", Level::Regular, "Invalid username length"},
      {std::string(33, 'a'), Level::Regular, "Invalid username length"},
      {std::string(32, '$'), Level::Invalid, badCharacters},
      {"a$b", Level::Regular, badCharacters},
      {"a b", Level::Regular, badCharacters},
      // The neighbours of the letters, one at a time.
      {"a@b", Level::Regular, badCharacters},
      {"a[b", Level::Regular, badCharacters},
      {"a`b", Level::Regular, badCharacters},
      {"a{b", Level::Regular, badCharacters},
      {"\xc3\xa9t\xc3\xa9", Level::Regular, badCharacters},
      {"valid", Level::Invalid, "Invalid AuthAccessLevelType '-1'"},
      {"valid", static_cast<Level>(4), "Invalid AuthAccessLevelType '4'"},
      {"Taken", static_cast<Level>(4), "Invalid AuthAccessLevelType '4'"},
      {"TAKEN", Level::God, "Account 'TAKEN' already exists"},
      {"ab", Level::Regular, std::nullopt},
      {std::string(32, 'Z'), Level::God, std::nullopt},
      {"x#y!._-9", Level::Moderator, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.username);
    EXPECT_EQ(accounts_.CreateAccountWithHash(c.username, "12345", "hash", c.level), c.error);
    if (c.error) continue;
    const std::optional<AuthAccount> stored = accounts_.FindAccountByUsername(c.username);
    ASSERT_TRUE(stored);
    std::string lower = c.username;
    // The cast to unsigned char keeps std::tolower defined for bytes above 127. The stored name
    // must be this lowercase form.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(stored->username, lower);
    EXPECT_EQ(stored->access, c.level);
    EXPECT_EQ(stored->password_salt, "12345");
    EXPECT_EQ(stored->password_hash, "hash");
    // Accounts created from a hash start with no uuid and no permissions.
    EXPECT_EQ(stored->uuid, std::nullopt);
    EXPECT_EQ(stored->permissions_json, std::nullopt);
  }
}

TEST_F(SqlAuthServiceTest, AccountOperationsChangeTheRowsTheyName) {
  ASSERT_EQ(accounts_.CreateAccount("Alice", "secret", Level::Regular), std::nullopt);
  ASSERT_EQ(accounts_.CreateAccount("bob", "hunter2", Level::Moderator), std::nullopt);
  const AuthAccount alice = *accounts_.FindAccountByUsername("ALICE");
  EXPECT_EQ(accounts_.FindAccountById(alice.id)->username, "alice");
  EXPECT_EQ(accounts_.FindAccountById(9999), std::nullopt);
  constexpr std::int32_t kMissing = 9999;

  // Renaming to the account's own name in another case still counts as in use, because names
  // compare without case even against the account being renamed.
  EXPECT_EQ(accounts_.RenameAccount(alice.id, "Alice"), "Username already in use");
  EXPECT_EQ(accounts_.RenameAccount(alice.id, "BOB"), "Username already in use");
  EXPECT_EQ(accounts_.RenameAccount(kMissing, "carol"), "Account not found");
  EXPECT_EQ(accounts_.RenameAccount(alice.id, "Carol"), std::nullopt);
  EXPECT_EQ(accounts_.FindAccountById(alice.id)->username, "carol");
  EXPECT_EQ(accounts_.Authenticate("carol", "secret").status, AuthStatus::Success);
  // After the rename the old name finds nothing, while the password is unchanged.
  EXPECT_EQ(accounts_.Authenticate("alice", "secret").status, AuthStatus::InvalidUsername);

  EXPECT_EQ(accounts_.SetPassword(kMissing, "x"), "Account not found");
  EXPECT_EQ(accounts_.SetPassword(alice.id, "better"), std::nullopt);
  const AuthAccount changed = *accounts_.FindAccountById(alice.id);
  // SetPassword draws a new salt, and the stored hash is SHA-256 hex of the password followed by
  // that salt.
  EXPECT_NE(changed.password_salt, alice.password_salt);
  EXPECT_EQ(changed.password_hash, vek::Sha256Hex("better" + changed.password_salt));
  EXPECT_EQ(accounts_.Authenticate("carol", "secret").status, AuthStatus::InvalidPassword);

  EXPECT_EQ(accounts_.SetAccessLevel(kMissing, Level::God), "Account not found");
  EXPECT_EQ(accounts_.SetAccessLevel(alice.id, Level::Administrator), std::nullopt);
  EXPECT_EQ(accounts_.Authenticate("CAROL", "better").access_level, Level::Administrator);

  EXPECT_EQ(accounts_.RegenerateUuid(kMissing), "Account not found");
  EXPECT_EQ(accounts_.FindAccountById(alice.id)->uuid, std::nullopt);
  EXPECT_EQ(accounts_.RegenerateUuid(alice.id), std::nullopt);
  // The expected value is fixed, so the test relies on RegenerateUuid giving the same uuid for
  // this account on every fresh file.
  EXPECT_EQ(accounts_.FindAccountById(alice.id)->uuid, "b619d2d6-af65-5337-baa2-211c98bf84dd");

  std::vector<std::string> walked;
  std::vector<std::string> chosen;
  EXPECT_EQ(accounts_.EnumerateAccounts(
                [&](const AuthAccount& a) {
                  walked.push_back(a.username);
                  return a.access == Level::Moderator;
                },
                [&](const AuthAccount& a) { chosen.push_back(a.username); }),
            std::nullopt);
  // The filter sees every row, in the order the accounts were made, while the action runs only for
  // rows where the filter returned true.
  EXPECT_EQ(walked, (std::vector<std::string>{"carol", "bob"}));
  EXPECT_EQ(chosen, (std::vector<std::string>{"bob"}));
  // Empty std::function callbacks throw bad_function_call when called, and the service reports
  // that as an error string instead of throwing.
  EXPECT_EQ(accounts_.EnumerateAccounts(nullptr, nullptr),
            "Caught exception enumerating accounts: bad_function_call");

  // An empty name is refused before any lookup. Deleting matches names in any case, and a second
  // delete finds nothing.
  EXPECT_EQ(accounts_.DeleteAccount(""), "Username not specified");
  EXPECT_EQ(accounts_.DeleteAccount("nobody"), "Account not found");
  EXPECT_EQ(accounts_.DeleteAccount("CAROL"), std::nullopt);
  EXPECT_EQ(accounts_.FindAccountByUsername("carol"), std::nullopt);
  EXPECT_EQ(accounts_.DeleteAccount("carol"), "Account not found");
  EXPECT_TRUE(accounts_.FindAccountByUsername("bob"));
}

}  // namespace sql_auth_service_test
}  // namespace
}  // namespace gpauth::sqlite

// The accounts table of an existing file at start-up: migrations that keep the accounts are made
// and printed; one that would lose them stops the service with the owner told why.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/TempFolder.h"

namespace gpauth::sqlite {
namespace {
namespace sql_auth_migration_test {

constexpr const char* kCurrentTable =
    "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uuid TEXT, username TEXT NOT "
    "NULL, "
    "access INTEGER NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, permissions_json "
    "TEXT, "
    "creation_time INTEGER NOT NULL DEFAULT 0)";

struct Case {
  const char* name;
  const char* table;  // the file's table; empty: a new file
  const char* printed;
  bool starts;
};

class SqlAuthMigrationTest : public ::testing::TestWithParam<Case> {};

TEST_P(SqlAuthMigrationTest, StartsOnlyWhenNoAccountIsLost) {
  const Case& c = GetParam();
  vek::test::TempFolder folder;
  const std::string path = (folder.path() / "accounts.sqlite").string();
  if (*c.table) {
    SQLite::Database file(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    file.exec(c.table);
    file.exec(
        "INSERT INTO accounts (id, username, access, password_salt, password_hash) VALUES (5, 'alice', 2, "
        "'1', 'h')");
  }

  testing::internal::CaptureStdout();
  std::optional<SqlAuthService> accounts;
  std::string error;
  try {
    accounts.emplace(path);
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);

  if (!c.starts) {
    EXPECT_EQ(error, "Construction failed: migration fatal error encountered");
    SQLite::Database file(path, SQLite::OPEN_READONLY);
    EXPECT_EQ(file.execAndGet("SELECT username FROM accounts WHERE id = 5").getString(), "alice");
    return;
  }
  ASSERT_TRUE(accounts) << error;
  if (*c.table) {
    EXPECT_EQ(accounts->FindAccountByUsername("alice")->id, 5);
  }
  // Once brought to its shape the table needs nothing more.
  testing::internal::CaptureStdout();
  accounts.reset();
  accounts.emplace(path);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SqlAuthMigrationTest,
    ::testing::Values(
        Case{"NewFile", "", "MIGRATION: Migrated table 'accounts' - new table created\n", true},
        Case{"Current", kCurrentTable, "", true},
        Case{"ExcessColumn",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uuid TEXT, username TEXT "
             "NOT "
             "NULL, access INTEGER NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
             "permissions_json TEXT, creation_time INTEGER NOT NULL DEFAULT 0, email TEXT)",
             "MIGRATION: Migrated table 'accounts' - old excess columns removed\n", true},
        Case{"OlderColumnSet",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, username TEXT NOT NULL, "
             "access INTEGER NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL)",
             "MIGRATION: Migrated table 'accounts' - new columns added\n", true},
        Case{"TypeChanged",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uuid TEXT, username TEXT "
             "NOT "
             "NULL, access TEXT NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
             "permissions_json TEXT, creation_time INTEGER NOT NULL DEFAULT 0)",
             "Migration FATAL ERROR in table accounts - DATA WILL BE DROPPED (old table dropped and "
             "recreated) - "
             "SqlAuthService will NOT start due to inevitable data loss. Please check your SQL model for any "
             "mistakes.\n",
             false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace sql_auth_migration_test
}  // namespace
}  // namespace gpauth::sqlite

namespace gpauth::sqlite {
namespace {
namespace sql_auth_migration_test {

// The name index of a file written before it was unique becomes unique when the names allow it,
// so a second row with a taken name is refused by the file itself; a file whose names already
// repeat keeps every row.
TEST(SqlAuthNameIndex, BecomesUniqueWhereTheRowsAllowIt) {
  for (const bool repeated : {false, true}) {
    vek::test::TempFolder folder;
    const std::string path = (folder.path() / "accounts.sqlite").string();
    {
      SQLite::Database file(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      file.exec(kCurrentTable);
      file.exec("CREATE INDEX accounts_username_index ON accounts (username)");
      file.exec(
          "INSERT INTO accounts (username, access, password_salt, password_hash) VALUES ('alice', 2, '1', "
          "'h')");
      if (repeated) {
        file.exec(
            "INSERT INTO accounts (username, access, password_salt, password_hash) VALUES ('alice', 0, '1', "
            "'h')");
      }
    }
    testing::internal::CaptureStdout();
    { SqlAuthService accounts(path); }
    testing::internal::GetCapturedStdout();

    SQLite::Database file(path, SQLite::OPEN_READWRITE);
    EXPECT_EQ(file.execAndGet("SELECT COUNT(*) FROM accounts").getInt(), repeated ? 2 : 1);
    EXPECT_EQ(file.execAndGet("SELECT \"unique\" FROM pragma_index_list('accounts') WHERE name = "
                              "'accounts_username_index'")
                  .getInt(),
              repeated ? 0 : 1)
        << "repeated=" << repeated;
    if (!repeated) {
      EXPECT_THROW(file.exec("INSERT INTO accounts (username, access, password_salt, password_hash) VALUES "
                             "('alice', 0, '1', 'h')"),
                   SQLite::Exception);
    }
  }
}

}  // namespace sql_auth_migration_test
}  // namespace
}  // namespace gpauth::sqlite

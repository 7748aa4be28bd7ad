// The accounts table of an existing file at start-up: migrations that keep the accounts are made
// and logged; one that would lose them stops the service with the owner told why.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/LogCapture.h"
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
  const char* table;   // the file's table; empty: a new file
  const char* logged;  // the one line logged, with its level; empty: none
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

  const vek::test::LogCapture log;
  std::optional<SqlAuthService> accounts;
  std::string error;
  try {
    accounts.emplace(path, log.Logger());
  } catch (const std::runtime_error& e) {
    error = e.what();
  }
  EXPECT_EQ(log.Lines(), *c.logged ? std::vector<std::string>{c.logged} : std::vector<std::string>{});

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
  const vek::test::LogCapture again;
  accounts.reset();
  accounts.emplace(path, again.Logger());
  EXPECT_EQ(again.Lines(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Files, SqlAuthMigrationTest,
    ::testing::Values(
        Case{"NewFile", "", "[info] MIGRATION: Migrated table 'accounts' - new table created", true},
        Case{"Current", kCurrentTable, "", true},
        Case{"ExcessColumn",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uuid TEXT, username TEXT "
             "NOT "
             "NULL, access INTEGER NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
             "permissions_json TEXT, creation_time INTEGER NOT NULL DEFAULT 0, email TEXT)",
             "[info] MIGRATION: Migrated table 'accounts' - old excess columns removed", true},
        Case{"OlderColumnSet",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, username TEXT NOT NULL, "
             "access INTEGER NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL)",
             "[info] MIGRATION: Migrated table 'accounts' - new columns added", true},
        Case{"TypeChanged",
             "CREATE TABLE accounts (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, uuid TEXT, username TEXT "
             "NOT "
             "NULL, access TEXT NOT NULL, password_salt TEXT NOT NULL, password_hash TEXT NOT NULL, "
             "permissions_json TEXT, creation_time INTEGER NOT NULL DEFAULT 0)",
             "[error] Migration FATAL ERROR in table accounts - DATA WILL BE DROPPED (old table dropped and "
             "recreated) - "
             "SqlAuthService will NOT start due to inevitable data loss. Please check your SQL model for any "
             "mistakes.",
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
    { SqlAuthService accounts(path, vek::test::LogCapture().Logger()); }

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

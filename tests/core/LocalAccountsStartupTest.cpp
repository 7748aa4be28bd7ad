// The real server with the "local" authentication method: it keeps its accounts in the file the
// configuration names, and refuses to start rather than lose them.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

#include <nlohmann/json.hpp>

#include <string>

#include "core/DefaultConfigDocument.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace local_accounts_startup_test {

// The one line a start prints when it creates the accounts table.
const std::string kCreatedLine = "MIGRATION: Migrated table 'accounts' - new table created\n";

class LocalAccountsStartup : public ::testing::Test {
 protected:
  // Each test starts in a fresh run folder, so no accounts file exists until the server makes one.
  LocalAccountsStartup() : run_(root_.path() / "run") { fs::create_directory(run_); }

  TempFolder root_;
  fs::path run_;
};

TEST_F(LocalAccountsStartup, TheAccountsFileIsCreatedOnceAtItsDefaultPath) {
  const Outcome first = RunServer(run_);
  ASSERT_TRUE(first.started) << first.console;
  EXPECT_EQ(Count(first.console, kCreatedLine), 1u) << first.console;
  // With no dbPath changed, the file is made beside the configuration under this default name.
  SQLite::Database file((run_ / "core-gpauth-accounts.sqlite").string(), SQLite::OPEN_READONLY);
  EXPECT_TRUE(file.tableExists("accounts"));

  // A second start over the same folder finds the table as the server expects it, so no migration
  // line appears at all.
  const Outcome second = RunServer(run_);
  ASSERT_TRUE(second.started) << second.console;
  EXPECT_EQ(Count(second.console, "MIGRATION"), 0u) << second.console;
}

TEST_F(LocalAccountsStartup, AFileWhoseAccountsWouldBeLostStopsTheStart) {
  nlohmann::json config = nlohmann::json::parse(kDefaultConfigDocument);
  config["auth"]["local"]["dbPath"] = "./elsewhere.sqlite";
  WriteFile(run_ / "core-server.json", config.dump(4));
  {
    // The table made here differs from the server's model, so migrating it could only drop and
    // recreate it, losing the row.
    SQLite::Database file((run_ / "elsewhere.sqlite").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    file.exec("CREATE TABLE accounts (id INTEGER PRIMARY KEY, username BLOB NOT NULL)");
    file.exec("INSERT INTO accounts (username) VALUES ('alice')");
  }

  // The server must print the fatal migration line once, fail its construction, and exit instead
  // of starting.
  const Outcome outcome = RunServer(run_);
  EXPECT_FALSE(outcome.started) << outcome.console;
  EXPECT_TRUE(outcome.exited) << outcome.console;
  EXPECT_EQ(
      Count(outcome.console,
            "Migration FATAL ERROR in table accounts - DATA WILL BE DROPPED (old table dropped and "
            "recreated) - "
            "SqlAuthService will NOT start due to inevitable data loss. Please check your SQL model for any "
            "mistakes.\n"),
      1u)
      << outcome.console;
  EXPECT_EQ(Count(outcome.console,
                  "VEK Server caught excepton: 'Construction failed: migration fatal error encountered'"),
            1u)
      << outcome.console;
  // The row written before the start is still there, and no file was made at the default path
  // instead.
  SQLite::Database file((run_ / "elsewhere.sqlite").string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(file.execAndGet("SELECT username FROM accounts").getString(), "alice");
  EXPECT_FALSE(fs::exists(run_ / "core-gpauth-accounts.sqlite"));
}

}  // namespace local_accounts_startup_test
}  // namespace
}  // namespace vek::startup_test

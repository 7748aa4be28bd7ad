// An owner whose server stopped mid-write restores last night's backup instead of starting it: what
// the server's next open finds is the night's copy, not the crashed file's unfinished write rolled
// into it.
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/BackupScript.h"

namespace vek::startup_test::backup_script {
namespace {

// The night's copy holds the owner row as it was; a commit after the night renames it, and a writer
// killed after that leaves a -journal holding the renamed row's pages. Restored as the README says,
// the bans open with the night's row, whole, and nothing of the killed write.
TEST_F(BackupScript, ARestoreOverADatabaseLeftMidWriteOpensAsTheNightsCopy) {
  MakeFullServer();
  const test::ProgramOutcome night = RunBackup();
  ASSERT_TRUE(night.exited) << night.output;
  ASSERT_EQ(night.exit_code, 0) << night.output;
  const fs::path bans = Server() / kBans;
  {
    SQLite::Database db(bans.string(), SQLite::OPEN_READWRITE);
    db.exec("UPDATE owner SET name = 'written after the night'");
  }
  LeaveAHotJournal(bans);
  ASSERT_FALSE(HasFailure());

  const test::ProgramOutcome restored = RestoreDatabases(Kept());
  ASSERT_TRUE(restored.exited) << restored.output;
  ASSERT_EQ(restored.exit_code, 0) << restored.output;

  // Opened as the server opens it, so that SQLite would roll back any journal it finds beside it.
  SQLite::Database db(bans.string(), SQLite::OPEN_READWRITE);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_EQ(db.execAndGet("SELECT name FROM owner").getString(), kBans);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'crashed'").getInt(), 0);
  EXPECT_EQ(OwnerOf(Server() / kAccounts), kAccounts);
  EXPECT_EQ(OwnerOf(Server() / kIdentities), kIdentities);
}

}  // namespace
}  // namespace vek::startup_test::backup_script

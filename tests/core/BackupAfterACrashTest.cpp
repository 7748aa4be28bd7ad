// An owner backs up a server that stopped mid-write, before starting it again: the copy is the
// database as the server's next open finds it, whoever runs the backup of those who may write the
// server's files, and the server's files stay its user's.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>

#include <SQLiteCpp/Database.h>

#include "core/BackupScript.h"

namespace vek::startup_test::backup_script {
namespace {

enum class Crash {
  kHotJournal,  // a writer killed in the middle of a transaction left the bans' -journal
  kWalModeFile  // the bans are in WAL mode, and the last close left no -wal nor -shm beside them
};

struct CrashCase {
  const char* name;
  Crash crash;
  bool as_root;  // or as the server's user
};

void PrintTo(const CrashCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupAfterACrash : public BackupScript, public ::testing::WithParamInterface<CrashCase> {
 protected:
  // The server's files are its user's, and the backup folder the one root prepares for that user.
  void MakeServiceFolders() {
    fs::permissions(Root(), fs::perms(0755));
    MakeFullServer();
    GiveTo(Server(), kNobody);
    fs::create_directories(BackupFolder());
    fs::permissions(BackupFolder().parent_path(), fs::perms(0755));
    fs::permissions(BackupFolder(), fs::perms(0700));
    ASSERT_EQ(::chown(BackupFolder().c_str(), kNobody, kNobody), 0);
  }
};

// The backup exits 0; its copy of the bans holds the last commit and nothing of the transaction the
// writer never ended, and passes its integrity check; every file of the bans in the server folder
// is still the server's user's.
TEST_P(BackupAfterACrash, CopiesTheDatabaseAsTheServersNextOpenFindsIt) {
  const CrashCase& c = GetParam();
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can run the backup as the server's user";
  MakeServiceFolders();
  ASSERT_FALSE(HasFailure());
  const fs::path bans = Server() / kBans;
  if (c.crash == Crash::kHotJournal) {
    LeaveAHotJournal(bans);
  } else {
    SQLite::Database db(bans.string(), SQLite::OPEN_READWRITE);
    ASSERT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
  }
  ASSERT_FALSE(HasFailure());
  GiveTo(Server(), kNobody);

  const test::ProgramOutcome outcome = Backup(Root(), {Server().string(), BackupFolder().string()},
                                              c.as_root ? std::nullopt : std::optional<uid_t>(kNobody));
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  const fs::path copy = Kept() / kBans;
  ASSERT_TRUE(fs::exists(copy)) << outcome.output;
  SQLite::Database db(copy.string(), SQLite::OPEN_READONLY);
  EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
  EXPECT_EQ(db.execAndGet("SELECT name FROM owner").getString(), kBans);
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM sqlite_master WHERE name = 'crashed'").getInt(), 0);
  for (const std::string& file : EntriesStartingWith(Server(), kBans)) {
    struct stat status {};
    ASSERT_EQ(::stat((Server() / file).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, BackupAfterACrash,
    ::testing::Values(CrashCase{"HotJournalBackedUpAsRoot", Crash::kHotJournal, true},
                      CrashCase{"HotJournalBackedUpAsTheServersUser", Crash::kHotJournal, false},
                      CrashCase{"WalModeFileBackedUpAsRoot", Crash::kWalModeFile, true},
                      CrashCase{"WalModeFileBackedUpAsTheServersUser", Crash::kWalModeFile, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::startup_test::backup_script

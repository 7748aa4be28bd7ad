// The server's SQLite files hold password, address and hardware-id hashes: a file the server makes,
// and the journal files SQLite writes beside it, are readable by their owner only.
#include <gtest/gtest.h>

#include <SQLiteCpp/Transaction.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sqlite/LockedDatabase.h"
#include "support/TempFolder.h"

namespace vek::sqlite {
namespace {
namespace locked_database_test {

namespace fs = std::filesystem;

fs::perms Mode(const fs::path& path) {
  return fs::status(path).permissions();
}

TEST(LockedDatabase, ANewFileAndItsJournalsAreTheOwnersOnly) {
  struct Case {
    const char* journal_mode;
    std::vector<const char*> side_files;  // present while a write is open
  };
  for (const Case& c : {Case{"DELETE", {"-journal"}}, Case{"WAL", {"-wal", "-shm"}}}) {
    SCOPED_TRACE(c.journal_mode);
    test::TempFolder folder;
    const fs::path path = folder.path() / "state.sqlite";
    LockedDatabase database(path.string());
    EXPECT_EQ(Mode(path), fs::perms(0600));
    database.With([&](SQLite::Database& db) {
      db.exec(std::string("PRAGMA journal_mode=") + c.journal_mode);
      db.exec("CREATE TABLE t (x INTEGER)");
      SQLite::Transaction open(db);
      db.exec("INSERT INTO t VALUES (1)");
      for (const char* side : c.side_files) {
        const fs::path file = path.string() + side;
        ASSERT_TRUE(fs::exists(file)) << file;
        EXPECT_EQ(Mode(file), fs::perms(0600)) << file;
      }
      open.commit();
    });
  }
}

TEST(LockedDatabase, AnExistingFileKeepsItsMode) {
  test::TempFolder folder;
  const fs::path path = folder.path() / "state.sqlite";
  { LockedDatabase created(path.string()); }
  fs::permissions(path, fs::perms(0644));
  LockedDatabase opened(path.string());
  opened.With([](SQLite::Database& db) { db.exec("CREATE TABLE t (x INTEGER)"); });
  EXPECT_EQ(Mode(path), fs::perms(0644));
}

}  // namespace locked_database_test
}  // namespace
}  // namespace vek::sqlite

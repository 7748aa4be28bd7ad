// The bans table as a file: its columns and index, the texts a record is stored as, files written
// with other columns, and an insert that fails.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "login/BanService.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace bans_table_test {

// The service is opened only when a test first asks for it, so a test can write the file by hand
// first and then watch what opening it does.
class BansTableTest : public ::testing::Test {
 protected:
  std::string Path() const { return (folder_.path() / "bans.sqlite").string(); }

  // log_ is replaced before the constructor runs, so when construction throws, service_ stays
  // empty while the capture still holds the lines that opening wrote. After service_.reset(), the
  // next call opens the file again with a fresh capture.
  BanService& Service() {
    if (!service_) {
      // The lines of this opening of the file alone.
      log_ = std::make_unique<test::LogCapture>();
      service_ =
          std::make_unique<BanService>(BansConfig{true, Path()}, SystemClock::Shared(), log_->Logger());
    }
    return *service_;
  }

  // Reads through its own read-only connection, so it sees what the service has written to the
  // file. Each row is returned as its columns' texts joined by '|'; an empty text shows as nothing
  // between two bars.
  std::vector<std::string> Rows(const std::string& sql) {
    SQLite::Database database(Path(), SQLite::OPEN_READONLY);
    SQLite::Statement select(database, sql);
    std::vector<std::string> rows;
    while (select.executeStep()) {
      std::string row;
      for (int i = 0; i < select.getColumnCount(); ++i)
        row += (i ? "|" : "") + select.getColumn(i).getString();
      rows.push_back(row);
    }
    return rows;
  }

  test::TempFolder folder_;
  std::unique_ptr<test::LogCapture> log_;
  std::unique_ptr<BanService> service_;
};

// One record of each type is written. The stored texts show the type as its name, permanent as 0
// or 1, and begin and end times kept as given, including -5 and 4102444800, a value that needs
// more than 32 bits.
TEST_F(BansTableTest, ColumnsAndStoredTexts) {
  Service().AddBan(BanType::Username, "alice", "No reason specified", true, 0, 0);
  Service().AddBan(BanType::IPAddress, "iphash", "r", false, -5, 4102444800);
  Service().AddBan(BanType::HWID, "hwhash", "", true, 1, 2);
  Service().AddBan(BanType::ChatMute, "bob", "spam", false, 0, 0);
  EXPECT_EQ(
      Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('bans')"),
      (std::vector<std::string>{"id|INTEGER|1|1", "type|TEXT|1|0", "target|TEXT|1|0", "reason|TEXT|1|0",
                                "begin_time|INTEGER|1|0", "end_time|INTEGER|1|0", "permanent|INTEGER|1|0"}));
  EXPECT_EQ(Rows("SELECT * FROM bans ORDER BY id"),
            (std::vector<std::string>{"1|Username|alice|No reason specified|0|0|1",
                                      "2|IPAddress|iphash|r|-5|4102444800|0", "3|HWID|hwhash||1|2|1",
                                      "4|ChatMute|bob|spam|0|0|0"}));
  // The times and the flag are stored as SQLite integers, not as texts that look like numbers.
  EXPECT_EQ(Rows("SELECT typeof(begin_time), typeof(permanent) FROM bans WHERE id = 1"),
            std::vector<std::string>{"integer|integer"});
  // origin 'c' selects indexes made by CREATE INDEX, leaving out those SQLite makes for
  // constraints.
  EXPECT_EQ(Rows("SELECT name FROM pragma_index_list('bans') WHERE origin = 'c' ORDER BY name"),
            (std::vector<std::string>{"bans_target_index", "bans_target_nocase_index"}));
}

TEST_F(BansTableTest, AFileOfThePlainTableKeepsItsRowsAndGetsItsIndexWithoutAMigrationLine) {
  // The table as servers have written it all along: its seven columns and no index.
  {
    SQLite::Database database(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    database.exec(
        "CREATE TABLE bans (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT "
        "NOT NULL, reason TEXT NOT NULL, begin_time INTEGER NOT NULL, end_time INTEGER NOT NULL, permanent "
        "INTEGER NOT NULL)");
    database.exec(
        "INSERT INTO bans VALUES (1, 'Username', 'alice', 'r1', 0, 0, 1), (2, 'HWID', 'h', 'r2', 5, 6, 0)");
  }
  // The first opening of the hand-made file answers from its existing rows.
  EXPECT_EQ(Service().GetActiveBans("alice", std::nullopt, std::nullopt).size(), 1u);
  // Adding the indexes to this layout writes no log line at all.
  EXPECT_EQ(log_->Lines(), std::vector<std::string>{});
  EXPECT_EQ(Rows("SELECT id, type, target, reason FROM bans ORDER BY id"),
            (std::vector<std::string>{"1|Username|alice|r1", "2|HWID|h|r2"}));
  EXPECT_EQ(Rows("SELECT name FROM pragma_index_list('bans') WHERE origin = 'c' ORDER BY name"),
            (std::vector<std::string>{"bans_target_index", "bans_target_nocase_index"}));
}

// Files written by earlier builds, each with two bans in it.
struct OlderFile {
  const char* name;
  const char* create;
  const char* insert;
  // Whether BanService is expected to open this file or to refuse in its constructor.
  bool starts;
};

TEST_F(BansTableTest, AFileWithOtherColumnsKeepsItsRows) {
  const std::vector<OlderFile> files = {
      {"an extra column",
       "CREATE TABLE bans (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT "
       "NOT NULL, "
       "reason TEXT NOT NULL, begin_time INTEGER NOT NULL, end_time INTEGER NOT NULL, permanent INTEGER NOT "
       "NULL, "
       "moderator TEXT)",
       "INSERT INTO bans VALUES (1, 'Username', 'alice', 'r1', 0, 0, 1, 'mod'), "
       "(2, 'HWID', 'h', 'r2', 5, 6, 0, NULL)",
       true},
      {"a column fewer that no row could fill",
       "CREATE TABLE bans (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT "
       "NOT NULL, "
       "reason TEXT NOT NULL, begin_time INTEGER NOT NULL, end_time INTEGER NOT NULL)",
       "INSERT INTO bans VALUES (1, 'Username', 'alice', 'r1', 0, 0), (2, 'HWID', 'h', 'r2', 5, 6)", false},
      {"a column of another type",
       "CREATE TABLE bans (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL, type TEXT NOT NULL, target TEXT "
       "NOT NULL, "
       "reason TEXT NOT NULL, begin_time TEXT NOT NULL, end_time INTEGER NOT NULL, permanent INTEGER NOT "
       "NULL)",
       "INSERT INTO bans VALUES (1, 'Username', 'alice', 'r1', 0, 0, 1), (2, 'HWID', 'h', 'r2', 5, 6, 0)",
       false},
  };
  for (const OlderFile& file : files) {
    SCOPED_TRACE(file.name);
    // The service of the case before is dropped before its file is removed, so the next Service()
    // call opens the new file with a fresh capture.
    service_.reset();
    std::filesystem::remove(Path());
    {
      SQLite::Database database(Path(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
      database.exec(file.create);
      database.exec(file.insert);
    }
    const std::vector<std::string> before = Rows("SELECT id, type, target, reason FROM bans ORDER BY id");
    if (file.starts) {
      // The extra column is dropped and both rows are kept. The next id is 3, so numbering goes on
      // after the rows already in the file.
      EXPECT_EQ(Service().GetAllBans().size(), 2u);
      EXPECT_EQ(Service().AddBan(BanType::Username, "bob", "r3", true, 0, 0), 3);
      EXPECT_EQ(log_->Lines(), std::vector<std::string>{
                                   "[info] MIGRATION: Migrated table 'bans' - old excess columns removed"});
    } else {
      // For the two layouts that cannot be migrated, the constructor throws and logs one error
      // line.
      try {
        Service();
        ADD_FAILURE() << "started";
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Construction failed: migration fatal error encountered");
      }
      EXPECT_EQ(
          log_->Lines(),
          std::vector<std::string>{
              "[error] Migration FATAL ERROR in table bans - DATA WILL BE DROPPED (old table dropped and "
              "recreated) - BanService will NOT start due to inevitable data loss. Please check your SQL "
              "model for any mistakes."});
    }
    // LIMIT 2 leaves out bob, added in the case that starts, so every case compares only the two
    // rows written by hand; the file that refused still holds them unchanged.
    const std::vector<std::string> after =
        Rows("SELECT id, type, target, reason FROM bans ORDER BY id LIMIT 2");
    EXPECT_EQ(after, before);
  }
}

// These are SQL text, quotes, LIKE wildcards and an embedded NUL; the explicit length 10 keeps the
// NUL and the bytes after it in the string.
TEST_F(BansTableTest, SqlLookingTargetsAndReasonsAreStoredVerbatim) {
  const std::vector<std::string> texts = {
      "x'); DROP TABLE bans; --", "' OR '1'='1", "\"quoted\"", "a;b", "%_*", std::string("nul\0inside", 10)};
  for (const std::string& text : texts) Service().AddBan(BanType::Username, text, text, true, 0, 0);
  const auto all = Service().GetAllBans();
  ASSERT_EQ(all.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(all[i].target, texts[i]);
    EXPECT_EQ(all[i].reason, texts[i]);
    // Each text finds exactly its own record, so the NUL does not cut the text short and no quote
    // reaches the SQL.
    EXPECT_EQ(Service().QueryBansOfType(BanType::Username, texts[i]).size(), 1u);
  }
  // A target of % finds none of the records, so the lookup compares texts for equality and does
  // not match them as a pattern.
  EXPECT_TRUE(Service().QueryBansOfType(BanType::Username, "%").empty()) << "no pattern matching";
}

// The trigger aborts the insert only when the target is 'refused', so the first insert and the
// last one go through.
TEST_F(BansTableTest, FailedInsertLeavesNothingBehind) {
  Service().AddBan(BanType::Username, "before", "r", true, 0, 0);
  {
    SQLite::Database database(Path(), SQLite::OPEN_READWRITE);
    database.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON bans WHEN NEW.target = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused by trigger'); END");
  }
  EXPECT_THROW(Service().AddBan(BanType::Username, "refused", "r", true, 0, 0), std::exception);
  // The next insert is its own transaction, not nested in one left open.
  EXPECT_EQ(Service().AddBan(BanType::Username, "after", "r", true, 0, 0), 2);
  // The service is closed before reading, so the rows read are what reached the file, not what the
  // service might still be holding.
  service_.reset();
  EXPECT_EQ(Rows("SELECT target FROM bans ORDER BY id"), (std::vector<std::string>{"before", "after"}));
}

}  // namespace bans_table_test
}  // namespace
}  // namespace vek::server

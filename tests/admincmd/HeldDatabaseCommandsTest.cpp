// The administrators' writing commands while another program holds a read of the bans file past
// the server's wait for it (a backup's copy of a large file, an owner's sqlite3 shell): each tells
// the administrator that nothing was written and to type it again, the log names each, and no row
// is written behind the answer.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <chrono>
#include <string>
#include <vector>

#include "admincmd/CommandTestServer.h"
#include "support/WaitFor.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace held_database_commands_test {

using Lines = std::vector<std::string>;

constexpr std::string_view kLocked = "Caught exception while executing this command: 'database is locked'.";
constexpr std::string_view kNothingWritten =
    "Nothing was written: another program (a backup's copy, a second server, an sqlite3 shell) held the server's database file longer than the server waits for it. Type the command again in a moment.";

struct Case {
  std::string line;
  std::string command;
  // The rows of the bans file that hold this target: none may come, go or change while it is held.
  std::string target;
};

// A read that stays open, as a copy of the file or an owner's shell keeps one: the server's writes
// cannot commit until it ends.
class HeldRead {
 public:
  // A moment's write of the server's own is waited for as it takes the read.
  explicit HeldRead(const std::string& path) : database_(path, SQLite::OPEN_READONLY, 60'000) {
    database_.exec("BEGIN");
    // A transaction reads nothing until its first statement.
    Rows("");
  }
  ~HeldRead() { End(); }
  HeldRead(const HeldRead&) = delete;
  HeldRead& operator=(const HeldRead&) = delete;

  // The rows of the target as they stand, within the held read: "" when there are none.
  std::string Rows(const std::string& target) {
    SQLite::Statement rows(
        database_,
        "SELECT coalesce(group_concat(id || ' ' || type || ' ' || end_time || ' ' || permanent, "
        "'; '), '') FROM bans WHERE target = ?");
    rows.bind(1, target);
    rows.executeStep();
    return rows.getColumn(0).getString();
  }
  void End() {
    if (open_) database_.exec("COMMIT");
    open_ = false;
  }

 private:
  SQLite::Database database_;
  bool open_ = true;
};

TEST(HeldDatabaseCommands, AWriteMetByAHeldFileIsToldAsNotWrittenAndLogged) {
  CommandTestServer server;
  server.Identities().RecordRelationship("bob", "10.0.0.1", "hw1");
  server.Identities().RecordRelationship("carl", "10.0.0.2", "hw2");
  testclient::ClientOptions options;
  // Well past the server's own wait for the file.
  options.timeout = std::chrono::minutes(2);
  options.passed_over = {packets::players::PlayerJoined::packet_type,
                         packets::players::PlayerLeft::packet_type};
  auto admin = server.Chat().Connect("admin", PlayerComponents::Admin(), options);
  // Written before the hold, so that lifting them has a row to change.
  ASSERT_EQ(server.Answer(admin, "/ban carl cheating").front(),
            "Succesfully performed IS/Dravlok on identity 'carl' - 3 ban records added");
  ASSERT_EQ(server.Answer(admin, "/mute dora spam").size(), 1u);

  const std::vector<Case> cases = {
      {"/ban bob cheating", "ban", "bob"},
      {"/unban carl", "unban", "carl"},
      {"/mute bob loud", "mute", "bob"},
      {"/unmute dora", "unmute", "dora"},
  };
  HeldRead held((server.Folder() / "bans.sqlite").string());
  std::vector<std::string> rows_before;
  for (const Case& c : cases) rows_before.push_back(held.Rows(c.target));
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(server.Answer(admin, c.line), (Lines{std::string(kLocked), std::string(kNothingWritten)}))
        << c.line;
    EXPECT_TRUE(WaitFor([&] {
      return server.Chat().Log().Contains("[warning] Command /" + c.command +
                                          " typed by player 'admin' failed: database is locked");
    })) << c.line;
    EXPECT_EQ(held.Rows(c.target), rows_before[i]) << c.line;
  }
  held.End();

  // Typed again once the file is let go, each does what it was asked.
  EXPECT_EQ(server.Answer(admin, "/ban bob cheating").front(),
            "Succesfully performed IS/Dravlok on identity 'bob' - 3 ban records added");
  EXPECT_EQ(server.Answer(admin, "/unban carl").front(), "Success: removed 3 ban record(s)");
  EXPECT_EQ(server.Answer(admin, "/mute bob loud").size(), 1u);
  EXPECT_EQ(server.Answer(admin, "/unmute dora").front(), "Success: removed 1 ban record(s)");
}

}  // namespace held_database_commands_test
}  // namespace
}  // namespace vek::test

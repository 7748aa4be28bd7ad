// The account tool run as a program on a real accounts file, the way an owner adds and manages
// accounts; what it writes is what the server's sign-in reads.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "core/Sha256Hex.h"
#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace gpauth::sqlite {
namespace {
namespace account_tool_test {

struct ToolRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

class AccountToolTest : public ::testing::Test {
 protected:
  // Runs the tool on this test's file with the given standard input.
  ToolRun Tool(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> all = {"--db", db_};
    all.insert(all.end(), args.begin(), args.end());
    return Bare(all, input);
  }

  // Runs the tool with exactly these arguments, in the test's folder.
  ToolRun Bare(const std::vector<std::string>& args, const std::string& input = "") {
    vek::test::ProgramLaunch tool;
    tool.program = VEK_ACCOUNTS_BINARY;
    tool.args = args;
    tool.folder = folder_.path();
    tool.input = input;
    tool.separate_errors = true;
    const vek::test::ProgramOutcome outcome = vek::test::RunProgram(tool);
    ToolRun run;
    if (outcome.exited) run.exitCode = outcome.exit_code;
    run.out = outcome.output;
    run.err = outcome.errors;
    return run;
  }

  vek::test::TempFolder folder_;
  std::string db_ = (folder_.path() / "accounts.sqlite").string();
};

TEST_F(AccountToolTest, CreateWritesTheRowTheServerSignsInWith) {
  const ToolRun created = Tool({"create", "Alice", "--level", "3"}, "secret\n");
  // Streaming err makes a failed create show the tool's own message.
  ASSERT_EQ(created.exitCode, 0) << created.err;

  {
    // A read-only open in its own block, so the handle is closed before SqlAuthService opens the
    // same file.
    SQLite::Database file(db_, SQLite::OPEN_READONLY);
    SQLite::Statement row(file,
                          "SELECT username, access, password_salt, password_hash, uuid IS NULL, "
                          "permissions_json IS NULL FROM accounts");
    ASSERT_TRUE(row.executeStep());
    EXPECT_EQ(row.getColumn(0).getString(), "alice");
    EXPECT_EQ(row.getColumn(1).getInt(), 3);
    const std::string salt = row.getColumn(2).getString();
    // The salt must be 5 to 50 decimal digits and nothing else.
    EXPECT_TRUE(std::regex_match(salt, std::regex("[0-9]{5,50}"))) << salt;
    // The stored hash is the SHA-256 hex of the password followed by the salt. With salt "12345",
    // the hashed text is "secret12345".
    EXPECT_EQ(row.getColumn(3).getString(), vek::Sha256Hex("secret" + salt));
    // uuid and permissions_json must both be left NULL; the query turns each test into 1.
    EXPECT_EQ(row.getColumn(4).getInt(), 1);
    EXPECT_EQ(row.getColumn(5).getInt(), 1);
    EXPECT_FALSE(row.executeStep()) << "one row";
  }
  // Signing in as "ALICE" succeeds against the lower-cased row, and level 3 reads back as God.
  const AuthResult signIn = SqlAuthService(db_).Authenticate("ALICE", "secret");
  EXPECT_EQ(signIn.status, AuthStatus::Success);
  EXPECT_EQ(signIn.access_level, AuthAccessLevelType::God);
}

TEST_F(AccountToolTest, EachCommandAnswersWithItsExitCodeAndOneLine) {
  // A password ending in "\r\n" is also taken, with exit 0.
  ASSERT_EQ(Tool({"create", "alice"}, "secret\r\n").exitCode, 0);
  struct Step {
    std::vector<std::string> args;
    std::string input;
    int exitCode;
    std::string err;
  };
  // The steps run in order on the one file. Exit 1 is an account error (exists, bad name, not
  // found); exit 2 is a usage error (input, level, argument count, command). The last two steps
  // change alice's password and level, which the sign-in after the loop depends on.
  const std::vector<Step> steps = {
      {{"create", "ALICE"}, "x\n", 1, "vek-accounts: Account 'ALICE' already exists\n"},
      {{"create", "a$"}, "x\n", 1, "vek-accounts: Invalid username: use [a-z A-Z _ . - # !]\n"},
      {{"create", "bob"}, "", 2, "vek-accounts: no password on standard input\n"},
      {{"create", "bob"}, "\n", 2, "vek-accounts: empty password\n"},
      {{"create", "bob", "--level", "7"},
       "x\n",
       2,
       "vek-accounts: invalid level '7' (0-3 or Regular, Moderator, Administrator, God)\n"},
      {{"create"}, "x\n", 2, "vek-accounts: wrong number of arguments\n"},
      {{"rename", "alice"}, "", 2, "vek-accounts: unknown command 'rename'\n"},
      {{"set-level", "nobody", "1"}, "", 1, "vek-accounts: Account not found\n"},
      {{"set-password", "nobody"}, "x\n", 1, "vek-accounts: Account not found\n"},
      {{"set-password", "Alice"}, "better\n", 0, ""},
      {{"set-level", "alice", "Moderator"}, "", 0, ""},
  };
  for (const Step& step : steps) {
    // Labels each step with its command word, so a failure says which step it was.
    SCOPED_TRACE(step.args[0]);
    const ToolRun run = Tool(step.args, step.input);
    EXPECT_EQ(run.exitCode, step.exitCode);
    EXPECT_EQ(run.err, step.err);
  }
  const AuthResult signIn = SqlAuthService(db_).Authenticate("alice", "better");
  EXPECT_EQ(signIn.status, AuthStatus::Success);
  EXPECT_EQ(signIn.access_level, AuthAccessLevelType::Moderator);

  const ToolRun listed = Tool({"list"});
  EXPECT_EQ(listed.exitCode, 0);
  // A list line is the account id, name and level number (Moderator is 1) separated by tabs, and
  // it ends with "-".
  EXPECT_NE(listed.out.find(std::to_string(signIn.account_id) + "\talice\t1\t-\n"), std::string::npos)
      << listed.out;

  // Delete finds the account in any letter case. A second delete of the same name gives exit 1 and
  // "Account not found".
  EXPECT_EQ(Tool({"delete", "ALICE"}).exitCode, 0);
  const ToolRun again = Tool({"delete", "alice"});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "vek-accounts: Account not found\n");
  // Once the row is gone, sign-in reports InvalidUsername rather than a password failure.
  EXPECT_EQ(SqlAuthService(db_).Authenticate("alice", "better").status, AuthStatus::InvalidUsername);
}

TEST_F(AccountToolTest, HelpPrintsTheUsageAndSucceeds) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, std::vector<std::string>{"list", "--help"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Bare passes no --db, so help must work without any accounts path.
    const ToolRun run = Bare(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // rfind with position 0 only matches at the start, so this checks that the output begins with
    // the usage line.
    EXPECT_EQ(run.out.rfind("usage: vek-accounts [--db PATH] COMMAND\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("  list "), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
  // Neither help call may create the test's accounts file.
  EXPECT_FALSE(std::filesystem::exists(db_)) << "asking for help opens no file";
}

// A mistyped --db must not look like an empty list of accounts, nor leave an empty accounts file
// behind: only create makes the file.
TEST_F(AccountToolTest, EveryCommandButCreateRefusesAFileThatDoesNotExistAndCreatesNone) {
  const std::string missing = (folder_.path() / "mistyped.sqlite").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> commands = {
      {{"list"}, ""},
      {{"set-level", "alice", "1"}, ""},
      {{"set-password", "alice"}, "secret\n"},
      {{"delete", "alice"}, ""},
  };
  for (const auto& [command, input] : commands) {
    SCOPED_TRACE(command[0]);
    std::vector<std::string> args = {"--db", missing};
    args.insert(args.end(), command.begin(), command.end());
    const ToolRun run = Bare(args, input);
    EXPECT_EQ(run.exitCode, 3);
    // The message names the exact path given, and standard output stays empty.
    EXPECT_EQ(run.err, "vek-accounts: no accounts file at " + missing + "\n");
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(missing));

    // The same command without --db also fails with exit 3. Since Bare runs in the test folder,
    // the default file name must not appear there either.
    const ToolRun defaultFile = Bare(command, input);
    EXPECT_EQ(defaultFile.exitCode, 3);
    EXPECT_FALSE(std::filesystem::exists(folder_.path() / "core-gpauth-accounts.sqlite"));
  }
}

// The file holds the password hashes: made for its owner only; an owner's own choice stays.
TEST_F(AccountToolTest, CreateMakesTheFileItsOwnersOnly) {
  ASSERT_EQ(Tool({"create", "alice"}, "secret\n").exitCode, 0);
  // A new file gets mode 0600.
  EXPECT_EQ(std::filesystem::status(db_).permissions(), std::filesystem::perms(0600));
  // Loosening the mode to 0640 by hand is kept by the next create, which does not reset it.
  std::filesystem::permissions(db_, std::filesystem::perms(0640));
  ASSERT_EQ(Tool({"create", "bob"}, "secret\n").exitCode, 0);
  EXPECT_EQ(std::filesystem::status(db_).permissions(), std::filesystem::perms(0640));
}

}  // namespace account_tool_test
}  // namespace
}  // namespace gpauth::sqlite

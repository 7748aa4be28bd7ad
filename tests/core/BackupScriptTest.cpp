// The owner's backup (scripts/backup), run as a nightly timer would run it: every database the
// server's configuration names is copied, wherever the file is, and a database the server uses
// that is not there fails the backup, naming the file, rather than ending in a backup that holds
// no accounts, bans or identities and says it succeeded.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/ChildProcess.h"

namespace vek::startup_test {
namespace {

using nlohmann::json;

// The names the backup keeps each kind of database under, whatever the configuration names.
constexpr const char* kAccounts = "core-gpauth-accounts.sqlite";
constexpr const char* kBans = "core-ban-data.sqlite";
constexpr const char* kIdentities = "core-identity-relationships.sqlite";
constexpr const char* kSpeedtraps = "speedtraps.sqlite";

// A database holding one row that says whose it is.
void MakeDatabase(const fs::path& file, const std::string& owner) {
  fs::create_directories(file.parent_path());
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  db.exec("CREATE TABLE owner (name TEXT)");
  SQLite::Statement insert(db, "INSERT INTO owner VALUES (?)");
  insert.bind(1, owner);
  insert.exec();
}

// Whose database the file is, or "none" when there is no file.
std::string OwnerOf(const fs::path& file) {
  if (!fs::exists(file)) return "none";
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT name FROM owner").getString();
}

// A server folder with the configuration the server writes, changed where the test says.
void MakeServer(const fs::path& folder, const std::vector<std::pair<json::json_pointer, json>>& changes) {
  fs::create_directories(folder);
  json document = json::parse(kDefaultConfigDocument);
  for (const auto& [key, value] : changes) document[key] = value;
  WriteFile(folder / "core-server.json", document.dump(4));
}

test::ProgramOutcome Backup(const fs::path& from, const std::string& server, const std::string& backup) {
  test::ProgramLaunch launch;
  launch.program = VEK_BACKUP_SCRIPT;
  launch.args = {server, backup};
  launch.folder = from;
  return test::RunProgram(launch);
}

// A second server in a folder of its own shares the first one's files, named by their paths: run
// from the second server's folder, the backup holds the first one's databases.
TEST(BackupScript, ASecondServerBacksUpTheDatabasesItNamesInTheFirstServersFolder) {
  TempFolder root;
  const fs::path first = root.path() / "first";
  const fs::path second = root.path() / "second";
  MakeServer(first, {});
  MakeDatabase(first / kAccounts, "first's accounts");
  MakeDatabase(first / kBans, "first's bans");
  MakeDatabase(first / kIdentities, "first's identities");
  MakeServer(second, {{"/auth/local/dbPath"_json_pointer, (first / kAccounts).string()},
                      {"/bans/dbPath"_json_pointer, (first / kBans).string()},
                      {"/identity/relationshipDbPath"_json_pointer, (first / kIdentities).string()}});
  WriteFile(second / "admins.txt", "boss\n");
  const fs::path backup = root.path() / "backup";

  const test::ProgramOutcome outcome = Backup(second, second.string(), backup.string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(backup / kAccounts), "first's accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(backup / kBans), "first's bans");
  EXPECT_EQ(OwnerOf(backup / kIdentities), "first's identities");
  // The configuration names no speed-trap file: there is none to keep.
  EXPECT_FALSE(fs::exists(backup / kSpeedtraps));
  EXPECT_EQ(ReadFile(backup / "admins.txt"), "boss\n");
  EXPECT_EQ(ReadFile(backup / "core-server.json"), ReadFile(second / "core-server.json"));
}

// Relative paths are the server's, resolved from its folder whatever folder the backup runs in;
// two databases of one file name in different folders are both kept.
TEST(BackupScript, RelativePathsResolveFromTheServerFolderAndFilesOfOneNameStayApart) {
  TempFolder root;
  const fs::path server = root.path() / "server";
  MakeServer(server, {{"/auth/local/dbPath"_json_pointer, "./accounts/data.sqlite"},
                      {"/bans/dbPath"_json_pointer, "bans/data.sqlite"},
                      {"/identity/relationshipDbPath"_json_pointer, "../shared/data.sqlite"},
                      {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  MakeDatabase(server / "accounts" / "data.sqlite", "accounts");
  MakeDatabase(server / "bans" / "data.sqlite", "bans");
  MakeDatabase(root.path() / "shared" / "data.sqlite", "identities");
  MakeDatabase(server / "traps.sqlite", "speed traps");
  // Stray files of the default names in the folder the backup runs in are no server's.
  MakeDatabase(root.path() / kBans, "a stray file");

  const test::ProgramOutcome outcome = Backup(root.path(), "server", "backup");
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  const fs::path backup = root.path() / "backup";
  EXPECT_EQ(OwnerOf(backup / kAccounts), "accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(backup / kBans), "bans");
  EXPECT_EQ(OwnerOf(backup / kIdentities), "identities");
  EXPECT_EQ(OwnerOf(backup / kSpeedtraps), "speed traps");
}

struct MissingCase {
  const char* name;
  const char* key;  // as the line names it
  const char* file;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptMissingDatabase : public ::testing::TestWithParam<MissingCase> {};

// A database the server uses and the configuration names is not there (a mistyped path, a folder
// not mounted): the backup fails and its line names the file.
TEST_P(BackupScriptMissingDatabase, FailsTheBackupWithALineNamingTheFile) {
  const MissingCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "server";
  MakeServer(server, {{"/speedtraps/dbPath"_json_pointer, "./speedtraps.sqlite"}});
  for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
    if (std::string(file) != c.file) MakeDatabase(server / file, file);
  }

  const test::ProgramOutcome outcome =
      Backup(root.path(), server.string(), (root.path() / "backup").string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(
      outcome.output.find(fmt::format("Missing database: {} ({} of", (server / c.file).string(), c.key)),
      std::string::npos)
      << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptMissingDatabase,
                         ::testing::Values(MissingCase{"Accounts", "auth.local.dbPath", kAccounts},
                                           MissingCase{"Bans", "bans.dbPath", kBans},
                                           MissingCase{"Identities", "identity.relationshipDbPath",
                                                       kIdentities},
                                           MissingCase{"NamedSpeedtraps", "speedtraps.dbPath", kSpeedtraps}),
                         [](const auto& info) { return std::string(info.param.name); });

struct UnusedCase {
  const char* name;
  std::vector<std::pair<json::json_pointer, json>> changes;
  const char* absent;
};

void PrintTo(const UnusedCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptUnusedDatabase : public ::testing::TestWithParam<UnusedCase> {};

// A database the server does not use may be absent: no speed-trap file named, or no local
// accounts (a remote account service, authentication off).
TEST_P(BackupScriptUnusedDatabase, MayBeAbsent) {
  const UnusedCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "server";
  MakeServer(server, c.changes);
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    if (std::string(file) != c.absent) MakeDatabase(server / file, file);
  }

  const test::ProgramOutcome outcome =
      Backup(root.path(), server.string(), (root.path() / "backup").string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_FALSE(fs::exists(root.path() / "backup" / c.absent));
  EXPECT_EQ(OwnerOf(root.path() / "backup" / kBans), kBans);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupScriptUnusedDatabase,
    ::testing::Values(UnusedCase{"SpeedtrapsNotNamed", {}, kSpeedtraps},
                      UnusedCase{"RemoteAccounts", {{"/auth/method"_json_pointer, "remote"}}, kAccounts},
                      UnusedCase{"AuthenticationOff", {{"/auth/enabled"_json_pointer, false}}, kAccounts}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::startup_test

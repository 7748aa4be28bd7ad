// The owner's backup (scripts/backup), run as a nightly timer would run it: every database the
// server's configuration names is copied, wherever the file is, and a database the server uses
// that is not there fails the backup, naming the file, rather than ending in a backup that holds
// no accounts, bans or identities and says it succeeded.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/ChildProcess.h"

namespace vek::startup_test {
namespace {
namespace backup_script_test {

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

// The user a service's own user stands for.
constexpr uid_t kNobody = 65534;

// Runs the backup with its arguments from the folder given, from a shell with the usual umask
// (022, a login shell's or cron's), so that the modes of the copies are the script's own doing. Run
// as another user, it runs from a copy that user may read wherever the checkout is.
test::ProgramOutcome Backup(const fs::path& from, const std::vector<std::string>& args,
                            std::optional<uid_t> user = std::nullopt) {
  std::optional<TempFolder> staged;
  fs::path script = VEK_BACKUP_SCRIPT;
  if (user) {
    staged.emplace();
    fs::permissions(staged->path(), fs::perms(0755));
    fs::copy_file(script, staged->path() / "backup");
    script = staged->path() / "backup";
    fs::permissions(script, fs::perms(0755));
  }
  test::ProgramLaunch launch;
  launch.program = fs::canonical("/bin/sh");
  launch.args = {"-c", "umask 022 && exec \"$0\" \"$@\"", script.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.folder = from;
  launch.user = user;
  return test::RunProgram(launch);
}

test::ProgramOutcome Backup(const fs::path& from, const std::string& server, const std::string& backup) {
  return Backup(from, {server, backup});
}

// The mode in octal, as ls and chmod show it.
std::string ModeOf(const fs::path& file) {
  return fmt::format("{:o}", static_cast<unsigned>(fs::symlink_status(file).permissions() & fs::perms::mask));
}

// The copy holds the original's files themselves, whatever links lead to them: a folder where the
// original leads to one, holding each of its files.
void ExpectHeldAsFiles(const fs::path& original, const fs::path& copy) {
  SCOPED_TRACE(copy.string());
  ASSERT_FALSE(fs::is_symlink(copy));
  if (fs::is_directory(original)) {
    ASSERT_TRUE(fs::is_directory(copy));
    for (const fs::directory_entry& entry : fs::directory_iterator(original)) {
      ExpectHeldAsFiles(entry.path(), copy / entry.path().filename());
    }
  } else {
    ASSERT_TRUE(fs::is_regular_file(copy));
    EXPECT_EQ(ReadFile(copy), ReadFile(original));
  }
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

// A server folder holding the databases of the default configuration, a races folder with one race
// and an administrator list.
void MakeFullServer(const fs::path& server) {
  MakeServer(server, {});
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(server / file, file);
  fs::create_directories(server / "races");
  WriteFile(server / "races" / "home.json", R"({"name": "home"})");
  WriteFile(server / "admins.txt", "boss\n");
}

struct LinkedCase {
  const char* name;
  const char* link;    // in the server folder
  const char* target;  // in the folder elsewhere
};

void PrintTo(const LinkedCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptLinkedFromElsewhere : public ::testing::TestWithParam<LinkedCase> {};

// What an owner keeps elsewhere and links into the server folder (an administrator list two
// servers share, races on another disk): the backup holds the files themselves, so that it still
// holds them when the place the link leads to is lost.
TEST_P(BackupScriptLinkedFromElsewhere, IsHeldAsTheFilesThemselves) {
  const LinkedCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "server";
  const fs::path elsewhere = root.path() / "elsewhere";
  MakeFullServer(server);
  fs::create_directories(elsewhere / "races" / "coast");
  WriteFile(elsewhere / "admins.txt", "shared boss\n");
  WriteFile(elsewhere / "races" / "city.json", R"({"name": "city"})");
  WriteFile(elsewhere / "races" / "coast" / "cliff.json", R"({"name": "cliff"})");
  WriteFile(elsewhere / "city.json", R"({"name": "city"})");
  fs::copy_file(server / "core-server.json", elsewhere / "core-server.json");
  fs::remove_all(server / c.link);
  fs::create_symlink(elsewhere / c.target, server / c.link);
  const fs::path backup = root.path() / "backup";

  const test::ProgramOutcome outcome = Backup(root.path(), server.string(), backup.string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  ExpectHeldAsFiles(server / c.link, backup / c.link);
  for (const char* kept : {"core-server.json", "admins.txt", "races"}) {
    ExpectHeldAsFiles(server / kept, backup / kept);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptLinkedFromElsewhere,
                         ::testing::Values(LinkedCase{"AdministratorList", "admins.txt", "admins.txt"},
                                           LinkedCase{"RacesFolder", "races", "races"},
                                           LinkedCase{"RaceFile", "races/city.json", "city.json"},
                                           LinkedCase{"Configuration", "core-server.json",
                                                      "core-server.json"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct DanglingCase {
  const char* name;
  const char* link;  // in the server folder
};

void PrintTo(const DanglingCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptDanglingLink : public ::testing::TestWithParam<DanglingCase> {};

// A link whose target is gone (a disk not mounted, a file moved): the backup cannot hold what the
// server would read, and fails with a line naming the link rather than succeed without it.
TEST_P(BackupScriptDanglingLink, FailsTheBackupWithALineNamingTheLink) {
  const DanglingCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "server";
  MakeFullServer(server);
  const fs::path target = root.path() / "gone" / fs::path(c.link).filename();
  fs::remove_all(server / c.link);
  fs::create_symlink(target, server / c.link);

  const test::ProgramOutcome outcome =
      Backup(root.path(), server.string(), (root.path() / "backup").string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find(fmt::format("backup: {} is a link to {}, which is not there",
                                            (server / c.link).string(), target.string())),
            std::string::npos)
      << outcome.output;
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptDanglingLink,
                         ::testing::Values(DanglingCase{"AdministratorList", "admins.txt"},
                                           DanglingCase{"RacesFolder", "races"},
                                           DanglingCase{"RaceFile", "races/city.json"}),
                         [](const auto& info) { return std::string(info.param.name); });

struct OpenFolderCase {
  const char* name;
  // The folder holds the last backup, made by a script that kept links as links and copies
  // readable by everyone.
  bool holds_last_backup;
};

void PrintTo(const OpenFolderCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptIntoAnOpenFolder : public ::testing::TestWithParam<OpenFolderCase> {};

// A backup folder made by hand (mkdir, mode 0755) that every user of the machine may enter: the
// copies of the password hashes, bans and identities are readable by their owner alone, as the
// originals are, and a link the last backup left there is replaced, never written through.
TEST_P(BackupScriptIntoAnOpenFolder, EachDatabaseCopyIsReadableByItsOwnerAlone) {
  const OpenFolderCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "server";
  const fs::path elsewhere = root.path() / "elsewhere";
  MakeFullServer(server);
  MakeServer(server, {{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)}});
  MakeDatabase(server / kSpeedtraps, kSpeedtraps);
  fs::create_directories(elsewhere / "races");
  WriteFile(elsewhere / "admins.txt", "shared boss\n");
  WriteFile(elsewhere / "races" / "city.json", R"({"name": "city"})");
  fs::remove(server / "admins.txt");
  fs::remove_all(server / "races");
  fs::create_symlink(elsewhere / "admins.txt", server / "admins.txt");
  fs::create_symlink(elsewhere / "races", server / "races");
  const fs::path backup = root.path() / "backup";
  fs::create_directory(backup);
  fs::permissions(backup, fs::perms(0755));
  if (c.holds_last_backup) {
    for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
      MakeDatabase(backup / file, "last night's");
      fs::permissions(backup / file, fs::perms(0644));
    }
    fs::create_symlink(elsewhere / "admins.txt", backup / "admins.txt");
    fs::create_symlink(elsewhere / "races", backup / "races");
  }

  const test::ProgramOutcome outcome = Backup(root.path(), server.string(), backup.string());
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OwnerOf(backup / file), file);
    EXPECT_EQ(ModeOf(backup / file), "600");
  }
  EXPECT_EQ(ModeOf(backup / "databases.txt"), "600");
  ExpectHeldAsFiles(server / "admins.txt", backup / "admins.txt");
  ExpectHeldAsFiles(server / "races", backup / "races");
  EXPECT_EQ(ReadFile(elsewhere / "admins.txt"), "shared boss\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere / "races"), fs::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptIntoAnOpenFolder,
                         ::testing::Values(OpenFolderCase{"MadeByHand", false},
                                           OpenFolderCase{"HoldingTheLastBackup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NamedConfigurationCase {
  const char* name;
  bool relative;  // named from the server folder, as the server's own option would be
  bool joined;    // --config-path=<file>
};

void PrintTo(const NamedConfigurationCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptNamedConfiguration : public ::testing::TestWithParam<NamedConfigurationCase> {};

// A server started with --config-path elsewhere: the backup given the same option reads that
// configuration, and takes a relative path, in the option and in the configuration alike, from the
// server folder as the server takes it from its working directory, whatever folder it runs in.
TEST_P(BackupScriptNamedConfiguration, BacksUpTheDatabasesItNamesAndTheConfigurationItself) {
  const NamedConfigurationCase& c = GetParam();
  TempFolder root;
  const fs::path server = root.path() / "run";
  const fs::path config = root.path() / "etc" / "vek" / "server-a.json";
  // The folder the backup runs in, where the same relative path leads to another configuration.
  const fs::path from = root.path() / "cwd" / "run";
  const fs::path decoy = root.path() / "cwd" / "etc" / "vek" / "server-a.json";
  // The server folder's own configuration is not the one the server reads.
  MakeServer(server, {});
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(server / file, "decoy");
  MakeServer(config.parent_path(),
             {{"/auth/local/dbPath"_json_pointer, "./data/accounts.sqlite"},
              {"/bans/dbPath"_json_pointer, "data/bans.sqlite"},
              {"/identity/relationshipDbPath"_json_pointer, "../shared/identities.sqlite"},
              {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  fs::rename(config.parent_path() / "core-server.json", config);
  MakeDatabase(server / "data" / "accounts.sqlite", "accounts");
  MakeDatabase(server / "data" / "bans.sqlite", "bans");
  MakeDatabase(root.path() / "shared" / "identities.sqlite", "identities");
  MakeDatabase(server / "traps.sqlite", "speed traps");
  MakeServer(decoy.parent_path(), {});
  fs::rename(decoy.parent_path() / "core-server.json", decoy);
  fs::create_directories(from);
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(from / file, "decoy");

  const std::string named = c.relative ? "../etc/vek/server-a.json" : config.string();
  std::vector<std::string> args;
  if (c.joined) {
    args = {"--config-path=" + named};
  } else {
    args = {"--config-path", named};
  }
  const fs::path backup = root.path() / "backup";
  args.insert(args.end(), {server.string(), backup.string()});
  const test::ProgramOutcome outcome = Backup(from, args);
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(backup / kAccounts), "accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(backup / kBans), "bans");
  EXPECT_EQ(OwnerOf(backup / kIdentities), "identities");
  EXPECT_EQ(OwnerOf(backup / kSpeedtraps), "speed traps");
  EXPECT_EQ(ReadFile(backup / "core-server.json"), ReadFile(config));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptNamedConfiguration,
                         ::testing::Values(NamedConfigurationCase{"Absolute", false, false},
                                           NamedConfigurationCase{"AbsoluteJoined", false, true},
                                           NamedConfigurationCase{"RelativeToTheServerFolder", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Gives the tree to the user, as the service's own files are its user's.
void GiveTo(const fs::path& tree, uid_t user) {
  ASSERT_EQ(::chown(tree.c_str(), user, user), 0) << tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  return entry ? entry->pw_name : std::to_string(user);
}

std::string GroupName(gid_t id) {
  const group* entry = ::getgrgid(id);
  return entry ? entry->gr_name : std::to_string(id);
}

// Run as the server's user from a timer, into the folder the README has root prepare once for it
// (install -d -o vek -g vek -m 0700 /var/backups/vek): every copy is made, its owner's alone.
TEST(BackupScript, AsTheServersUserIntoTheFolderPreparedForItEveryCopyIsItsOwnerAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can run the backup as another user";
  TempFolder root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path server = root.path() / "run";
  MakeFullServer(server);
  for (const char* file : {kAccounts, kBans, kIdentities}) fs::permissions(server / file, fs::perms(0600));
  GiveTo(server, kNobody);
  const fs::path backup = root.path() / "backups" / "vek";
  fs::create_directories(backup);
  fs::permissions(root.path() / "backups", fs::perms(0755));
  fs::permissions(backup, fs::perms(0700));
  ASSERT_EQ(::chown(backup.c_str(), kNobody, kNobody), 0);

  const test::ProgramOutcome outcome = Backup(root.path(), {server.string(), backup.string()}, kNobody);
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OwnerOf(backup / file), file);
    EXPECT_EQ(ModeOf(backup / file), "600");
    struct stat status {};
    ASSERT_EQ(::stat((backup / file).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
  }
  ExpectHeldAsFiles(server / "admins.txt", backup / "admins.txt");
  ExpectHeldAsFiles(server / "races", backup / "races");
}

// The folder was not prepared, and the server's user may not make it: the line says how to.
TEST(BackupScript, AsTheServersUserIntoAFolderItMayNotMakeTheLineSaysHowToPrepareIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can run the backup as another user";
  TempFolder root;
  fs::permissions(root.path(), fs::perms(0755));
  const fs::path server = root.path() / "run";
  MakeFullServer(server);
  GiveTo(server, kNobody);
  fs::create_directory(root.path() / "backups");
  fs::permissions(root.path() / "backups", fs::perms(0755));
  const fs::path backup = root.path() / "backups" / "vek";

  const test::ProgramOutcome outcome = Backup(root.path(), {server.string(), backup.string()}, kNobody);
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find(fmt::format("install -d -o {} -g {} -m 0700 {}", UserName(kNobody),
                                            GroupName(kNobody), backup.string())),
            std::string::npos)
      << outcome.output;
  EXPECT_FALSE(fs::exists(backup));
}

}  // namespace backup_script_test
}  // namespace
}  // namespace vek::startup_test

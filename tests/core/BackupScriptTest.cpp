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
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace backup_script_test {

using nlohmann::json;

// The names the backup keeps each kind of database under, whatever the configuration names.
constexpr const char* kAccounts = "core-gpauth-accounts.sqlite";
constexpr const char* kBans = "core-ban-data.sqlite";
constexpr const char* kIdentities = "core-identity-relationships.sqlite";
constexpr const char* kSpeedtraps = "speedtraps.sqlite";

using ConfigChanges = std::vector<std::pair<json::json_pointer, json>>;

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
void MakeServer(const fs::path& folder, const ConfigChanges& changes) {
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

// A server folder and the folder its backups go to, as the README lays them out (the server runs in
// run/, root prepares backups/vek/ for the server's user), both in a fresh temporary folder. Neither
// is made until a test makes it: the script makes a backup folder that is not there.
class BackupScript : public ::testing::Test {
 protected:
  const fs::path& Root() const { return root_.path(); }
  fs::path Server() const { return Root() / "run"; }
  fs::path BackupFolder() const { return Root() / "backups" / "vek"; }
  // Where a finished backup's copies lie.
  fs::path Kept() const { return BackupFolder(); }

  // The server folder, with the configuration the server writes, changed where the test says.
  void MakeServer(const ConfigChanges& changes = {}) const {
    backup_script_test::MakeServer(Server(), changes);
  }

  // The server folder holding the databases of the default configuration, a races folder with one
  // race and an administrator list.
  void MakeFullServer() const {
    MakeServer();
    for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(Server() / file, file);
    fs::create_directories(Server() / "races");
    WriteFile(Server() / "races" / "home.json", R"({"name": "home"})");
    WriteFile(Server() / "admins.txt", "boss\n");
  }

  // Backs the server folder up into the backup folder, from the folder that holds both.
  test::ProgramOutcome RunBackup() const {
    return Backup(Root(), {Server().string(), BackupFolder().string()});
  }

 private:
  TempFolder root_;
};

// A second server in a folder of its own shares the first one's files, named by their paths: run
// from the second server's folder, the backup holds the first one's databases.
TEST_F(BackupScript, ASecondServerBacksUpTheDatabasesItNamesInTheFirstServersFolder) {
  const fs::path first = Root() / "first";
  backup_script_test::MakeServer(first, {});
  MakeDatabase(first / kAccounts, "first's accounts");
  MakeDatabase(first / kBans, "first's bans");
  MakeDatabase(first / kIdentities, "first's identities");
  MakeServer({{"/auth/local/dbPath"_json_pointer, (first / kAccounts).string()},
              {"/bans/dbPath"_json_pointer, (first / kBans).string()},
              {"/identity/relationshipDbPath"_json_pointer, (first / kIdentities).string()}});
  WriteFile(Server() / "admins.txt", "boss\n");

  const test::ProgramOutcome outcome = Backup(Server(), {Server().string(), BackupFolder().string()});
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kAccounts), "first's accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kBans), "first's bans");
  EXPECT_EQ(OwnerOf(Kept() / kIdentities), "first's identities");
  // The configuration names no speed-trap file: there is none to keep.
  EXPECT_FALSE(fs::exists(Kept() / kSpeedtraps));
  EXPECT_EQ(ReadFile(Kept() / "admins.txt"), "boss\n");
  EXPECT_EQ(ReadFile(Kept() / "core-server.json"), ReadFile(Server() / "core-server.json"));
}

// Relative paths are the server's, resolved from its folder whatever folder the backup runs in;
// two databases of one file name in different folders are both kept.
TEST_F(BackupScript, RelativePathsResolveFromTheServerFolderAndFilesOfOneNameStayApart) {
  MakeServer({{"/auth/local/dbPath"_json_pointer, "./accounts/data.sqlite"},
              {"/bans/dbPath"_json_pointer, "bans/data.sqlite"},
              {"/identity/relationshipDbPath"_json_pointer, "../shared/data.sqlite"},
              {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  MakeDatabase(Server() / "accounts" / "data.sqlite", "accounts");
  MakeDatabase(Server() / "bans" / "data.sqlite", "bans");
  MakeDatabase(Root() / "shared" / "data.sqlite", "identities");
  MakeDatabase(Server() / "traps.sqlite", "speed traps");
  // Stray files of the default names in the folder the backup runs in are no server's.
  MakeDatabase(Root() / kBans, "a stray file");

  const test::ProgramOutcome outcome = Backup(Root(), {"run", "backups/vek"});
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kAccounts), "accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kBans), "bans");
  EXPECT_EQ(OwnerOf(Kept() / kIdentities), "identities");
  EXPECT_EQ(OwnerOf(Kept() / kSpeedtraps), "speed traps");
}

struct MissingCase {
  const char* name;
  const char* key;  // as the line names it
  const char* file;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptMissingDatabase : public BackupScript, public ::testing::WithParamInterface<MissingCase> {};

// A database the server uses and the configuration names is not there (a mistyped path, a folder
// not mounted): the backup fails and its line names the file.
TEST_P(BackupScriptMissingDatabase, FailsTheBackupWithALineNamingTheFile) {
  const MissingCase& c = GetParam();
  MakeServer({{"/speedtraps/dbPath"_json_pointer, "./speedtraps.sqlite"}});
  for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
    if (std::string(file) != c.file) MakeDatabase(Server() / file, file);
  }

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(
      outcome.output.find(fmt::format("Missing database: {} ({} of", (Server() / c.file).string(), c.key)),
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
  ConfigChanges changes;
  const char* absent;
};

void PrintTo(const UnusedCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptUnusedDatabase : public BackupScript, public ::testing::WithParamInterface<UnusedCase> {};

// A database the server does not use may be absent: no speed-trap file named, or no local
// accounts (a remote account service, authentication off).
TEST_P(BackupScriptUnusedDatabase, MayBeAbsent) {
  const UnusedCase& c = GetParam();
  MakeServer(c.changes);
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    if (std::string(file) != c.absent) MakeDatabase(Server() / file, file);
  }

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_FALSE(fs::exists(Kept() / c.absent));
  EXPECT_EQ(OwnerOf(Kept() / kBans), kBans);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupScriptUnusedDatabase,
    ::testing::Values(UnusedCase{"SpeedtrapsNotNamed", {}, kSpeedtraps},
                      UnusedCase{"RemoteAccounts", {{"/auth/method"_json_pointer, "remote"}}, kAccounts},
                      UnusedCase{"AuthenticationOff", {{"/auth/enabled"_json_pointer, false}}, kAccounts}),
    [](const auto& info) { return std::string(info.param.name); });

struct LinkedCase {
  const char* name;
  const char* link;    // in the server folder
  const char* target;  // in the folder elsewhere
};

void PrintTo(const LinkedCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptLinkedFromElsewhere : public BackupScript,
                                        public ::testing::WithParamInterface<LinkedCase> {};

// What an owner keeps elsewhere and links into the server folder (an administrator list two
// servers share, races on another disk): the backup holds the files themselves, so that it still
// holds them when the place the link leads to is lost.
TEST_P(BackupScriptLinkedFromElsewhere, IsHeldAsTheFilesThemselves) {
  const LinkedCase& c = GetParam();
  const fs::path elsewhere = Root() / "elsewhere";
  MakeFullServer();
  fs::create_directories(elsewhere / "races" / "coast");
  WriteFile(elsewhere / "admins.txt", "shared boss\n");
  WriteFile(elsewhere / "races" / "city.json", R"({"name": "city"})");
  WriteFile(elsewhere / "races" / "coast" / "cliff.json", R"({"name": "cliff"})");
  WriteFile(elsewhere / "city.json", R"({"name": "city"})");
  fs::copy_file(Server() / "core-server.json", elsewhere / "core-server.json");
  fs::remove_all(Server() / c.link);
  fs::create_symlink(elsewhere / c.target, Server() / c.link);

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  ExpectHeldAsFiles(Server() / c.link, Kept() / c.link);
  for (const char* kept : {"core-server.json", "admins.txt", "races"}) {
    ExpectHeldAsFiles(Server() / kept, Kept() / kept);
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

class BackupScriptDanglingLink : public BackupScript, public ::testing::WithParamInterface<DanglingCase> {};

// A link whose target is gone (a disk not mounted, a file moved): the backup cannot hold what the
// server would read, and fails with a line naming the link rather than succeed without it.
TEST_P(BackupScriptDanglingLink, FailsTheBackupWithALineNamingTheLink) {
  const DanglingCase& c = GetParam();
  MakeFullServer();
  const fs::path target = Root() / "gone" / fs::path(c.link).filename();
  fs::remove_all(Server() / c.link);
  fs::create_symlink(target, Server() / c.link);

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find(fmt::format("backup: {} is a link to {}, which is not there",
                                            (Server() / c.link).string(), target.string())),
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

class BackupScriptIntoAnOpenFolder : public BackupScript,
                                     public ::testing::WithParamInterface<OpenFolderCase> {};

// A backup folder made by hand (mkdir, mode 0755) that every user of the machine may enter: the
// copies of the password hashes, bans and identities are readable by their owner alone, as the
// originals are, and a link the last backup left there is replaced, never written through.
TEST_P(BackupScriptIntoAnOpenFolder, EachDatabaseCopyIsReadableByItsOwnerAlone) {
  const OpenFolderCase& c = GetParam();
  const fs::path elsewhere = Root() / "elsewhere";
  MakeFullServer();
  MakeServer({{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)}});
  MakeDatabase(Server() / kSpeedtraps, kSpeedtraps);
  fs::create_directories(elsewhere / "races");
  WriteFile(elsewhere / "admins.txt", "shared boss\n");
  WriteFile(elsewhere / "races" / "city.json", R"({"name": "city"})");
  fs::remove(Server() / "admins.txt");
  fs::remove_all(Server() / "races");
  fs::create_symlink(elsewhere / "admins.txt", Server() / "admins.txt");
  fs::create_symlink(elsewhere / "races", Server() / "races");
  const fs::path backup = BackupFolder();
  fs::create_directories(backup);
  fs::permissions(backup, fs::perms(0755));
  if (c.holds_last_backup) {
    for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
      MakeDatabase(backup / file, "last night's");
      fs::permissions(backup / file, fs::perms(0644));
    }
    fs::create_symlink(elsewhere / "admins.txt", backup / "admins.txt");
    fs::create_symlink(elsewhere / "races", backup / "races");
  }

  const test::ProgramOutcome outcome = RunBackup();
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OwnerOf(Kept() / file), file);
    EXPECT_EQ(ModeOf(Kept() / file), "600");
  }
  EXPECT_EQ(ModeOf(Kept() / "databases.txt"), "600");
  ExpectHeldAsFiles(Server() / "admins.txt", Kept() / "admins.txt");
  ExpectHeldAsFiles(Server() / "races", Kept() / "races");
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

class BackupScriptNamedConfiguration : public BackupScript,
                                       public ::testing::WithParamInterface<NamedConfigurationCase> {};

// A server started with --config-path elsewhere: the backup given the same option reads that
// configuration, and takes a relative path, in the option and in the configuration alike, from the
// server folder as the server takes it from its working directory, whatever folder it runs in.
TEST_P(BackupScriptNamedConfiguration, BacksUpTheDatabasesItNamesAndTheConfigurationItself) {
  const NamedConfigurationCase& c = GetParam();
  const fs::path config = Root() / "etc" / "vek" / "server-a.json";
  // The folder the backup runs in, where the same relative path leads to another configuration.
  const fs::path from = Root() / "cwd" / "run";
  const fs::path decoy = Root() / "cwd" / "etc" / "vek" / "server-a.json";
  // The server folder's own configuration is not the one the server reads.
  MakeServer();
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(Server() / file, "decoy");
  backup_script_test::MakeServer(
      config.parent_path(), {{"/auth/local/dbPath"_json_pointer, "./data/accounts.sqlite"},
                             {"/bans/dbPath"_json_pointer, "data/bans.sqlite"},
                             {"/identity/relationshipDbPath"_json_pointer, "../shared/identities.sqlite"},
                             {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  fs::rename(config.parent_path() / "core-server.json", config);
  MakeDatabase(Server() / "data" / "accounts.sqlite", "accounts");
  MakeDatabase(Server() / "data" / "bans.sqlite", "bans");
  MakeDatabase(Root() / "shared" / "identities.sqlite", "identities");
  MakeDatabase(Server() / "traps.sqlite", "speed traps");
  backup_script_test::MakeServer(decoy.parent_path(), {});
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
  args.insert(args.end(), {Server().string(), BackupFolder().string()});
  const test::ProgramOutcome outcome = Backup(from, args);
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kAccounts), "accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kBans), "bans");
  EXPECT_EQ(OwnerOf(Kept() / kIdentities), "identities");
  EXPECT_EQ(OwnerOf(Kept() / kSpeedtraps), "speed traps");
  EXPECT_EQ(ReadFile(Kept() / "core-server.json"), ReadFile(config));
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
TEST_F(BackupScript, AsTheServersUserIntoTheFolderPreparedForItEveryCopyIsItsOwnerAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can run the backup as another user";
  fs::permissions(Root(), fs::perms(0755));
  MakeFullServer();
  for (const char* file : {kAccounts, kBans, kIdentities}) fs::permissions(Server() / file, fs::perms(0600));
  GiveTo(Server(), kNobody);
  const fs::path backup = BackupFolder();
  fs::create_directories(backup);
  fs::permissions(backup.parent_path(), fs::perms(0755));
  fs::permissions(backup, fs::perms(0700));
  ASSERT_EQ(::chown(backup.c_str(), kNobody, kNobody), 0);

  const test::ProgramOutcome outcome = Backup(Root(), {Server().string(), backup.string()}, kNobody);
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OwnerOf(Kept() / file), file);
    EXPECT_EQ(ModeOf(Kept() / file), "600");
    struct stat status {};
    ASSERT_EQ(::stat((Kept() / file).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
  }
  ExpectHeldAsFiles(Server() / "admins.txt", Kept() / "admins.txt");
  ExpectHeldAsFiles(Server() / "races", Kept() / "races");
}

// The folder was not prepared, and the server's user may not make it: the line says how to.
TEST_F(BackupScript, AsTheServersUserIntoAFolderItMayNotMakeTheLineSaysHowToPrepareIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can run the backup as another user";
  fs::permissions(Root(), fs::perms(0755));
  MakeFullServer();
  GiveTo(Server(), kNobody);
  const fs::path backup = BackupFolder();
  fs::create_directory(backup.parent_path());
  fs::permissions(backup.parent_path(), fs::perms(0755));

  const test::ProgramOutcome outcome = Backup(Root(), {Server().string(), backup.string()}, kNobody);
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

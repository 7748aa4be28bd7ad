// The owner's backup (scripts/backup), run as a nightly timer would run it:
// every database the server's configuration names is copied, wherever the file
// is, and what the server reads through links is held as the files themselves.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include "core/BackupScript.h"

namespace vek::startup_test::backup_script {
namespace {

using nlohmann::json;

// A second server in a folder of its own shares the first one's files, named by
// their paths: run from the second server's folder, the backup holds the first
// one's databases.
TEST_F(BackupScript, ASecondServerBacksUpTheDatabasesItNamesInTheFirstServersFolder) {
  const fs::path first = Root() / "first";
  backup_script::MakeServer(first, {});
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

// Relative paths are the server's, resolved from its folder whatever folder the
// backup runs in; two databases of one file name in different folders are both
// kept.
TEST_F(BackupScript, RelativePathsResolveFromTheServerFolderAndFilesOfOneNameStayApart) {
  MakeServer({{"/auth/local/dbPath"_json_pointer, "./accounts/data.sqlite"},
              {"/bans/dbPath"_json_pointer, "bans/data.sqlite"},
              {"/identity/relationshipDbPath"_json_pointer, "../shared/data.sqlite"},
              {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  MakeDatabase(Server() / "accounts" / "data.sqlite", "accounts");
  MakeDatabase(Server() / "bans" / "data.sqlite", "bans");
  MakeDatabase(Root() / "shared" / "data.sqlite", "identities");
  MakeDatabase(Server() / "traps.sqlite", "speed traps");
  // Stray files of the default names in the folder the backup runs in are no
  // server's.
  MakeDatabase(Root() / kBans, "a stray file");

  const test::ProgramOutcome outcome = Backup(Root(), {"run", "backups/vek"});
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kAccounts), "accounts") << outcome.output;
  EXPECT_EQ(OwnerOf(Kept() / kBans), "bans");
  EXPECT_EQ(OwnerOf(Kept() / kIdentities), "identities");
  EXPECT_EQ(OwnerOf(Kept() / kSpeedtraps), "speed traps");
}

struct UnusedCase {
  const char* name;
  ConfigChanges changes;
  const char* absent;
};

void PrintTo(const UnusedCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptUnusedDatabase : public BackupScript, public ::testing::WithParamInterface<UnusedCase> {};

// A database the server does not use may be absent: no speed-trap file named,
// or no local accounts (a remote account service, authentication off).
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

// What an owner keeps elsewhere and links into the server folder (an
// administrator list two servers share, races on another disk): the backup
// holds the files themselves, so that it still holds them when the place the
// link leads to is lost.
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

struct OpenFolderCase {
  const char* name;
  // The folder holds the last backup, made by a script that kept links as links
  // and copies readable by everyone.
  bool holds_last_backup;
};

void PrintTo(const OpenFolderCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptIntoAnOpenFolder : public BackupScript,
                                     public ::testing::WithParamInterface<OpenFolderCase> {};

// A backup folder made by hand (mkdir, mode 0755) that every user of the
// machine may enter: the copies of the password hashes, bans and identities are
// readable by their owner alone, as the originals are, and a link the last
// backup left there is replaced, never written through.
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
  // Last night's copies, readable by everyone, and its links are gone from the folder itself.
  for (const char* left : {kAccounts, kBans, kIdentities, kSpeedtraps, "admins.txt", "races"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(backup / left))) << left;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptIntoAnOpenFolder,
                         ::testing::Values(OpenFolderCase{"MadeByHand", false},
                                           OpenFolderCase{"HoldingTheLastBackup", true}),
                         [](const auto& info) { return std::string(info.param.name); });

struct NamedConfigurationCase {
  const char* name;
  bool relative;  // named from the server folder, as the server's own option
                  // would be
  bool joined;    // --config-path=<file>
};

void PrintTo(const NamedConfigurationCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptNamedConfiguration : public BackupScript,
                                       public ::testing::WithParamInterface<NamedConfigurationCase> {};

// A server started with --config-path elsewhere: the backup given the same
// option reads that configuration, and takes a relative path, in the option and
// in the configuration alike, from the server folder as the server takes it
// from its working directory, whatever folder it runs in.
TEST_P(BackupScriptNamedConfiguration, BacksUpTheDatabasesItNamesAndTheConfigurationItself) {
  const NamedConfigurationCase& c = GetParam();
  const fs::path config = Root() / "etc" / "vek" / "server-a.json";
  // The folder the backup runs in, where the same relative path leads to
  // another configuration.
  const fs::path from = Root() / "cwd" / "run";
  const fs::path decoy = Root() / "cwd" / "etc" / "vek" / "server-a.json";
  // The server folder's own configuration is not the one the server reads.
  MakeServer();
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(Server() / file, "decoy");
  backup_script::MakeServer(config.parent_path(),
                            {{"/auth/local/dbPath"_json_pointer, "./data/accounts.sqlite"},
                             {"/bans/dbPath"_json_pointer, "data/bans.sqlite"},
                             {"/identity/relationshipDbPath"_json_pointer, "../shared/identities.sqlite"},
                             {"/speedtraps/dbPath"_json_pointer, "traps.sqlite"}});
  fs::rename(config.parent_path() / "core-server.json", config);
  MakeDatabase(Server() / "data" / "accounts.sqlite", "accounts");
  MakeDatabase(Server() / "data" / "bans.sqlite", "bans");
  MakeDatabase(Root() / "shared" / "identities.sqlite", "identities");
  MakeDatabase(Server() / "traps.sqlite", "speed traps");
  backup_script::MakeServer(decoy.parent_path(), {});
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

// A backup folder a version that kept one night in the folder itself used (databases.txt and the
// copies beside it): a failed night leaves that backup as it was and says where it is; the first
// good night takes its place and removes those copies, so that that version's restore text finds no
// databases.txt there instead of restoring the older night.
TEST_F(BackupScript, AFolderOfTheEarlierLayoutStaysUntilANightIsWholeAndThenHoldsNoOlderList) {
  MakeFullServer();
  const fs::path elsewhere = Root() / "elsewhere";
  fs::create_directories(elsewhere / "races");
  WriteFile(elsewhere / "races" / "city.json", R"({"name": "city"})");
  fs::create_directories(BackupFolder());
  std::string list;
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    MakeDatabase(BackupFolder() / file, "the earlier layout's");
    list += fmt::format("{}\t{}\n", file, (Server() / file).string());
  }
  WriteFile(BackupFolder() / "databases.txt", list);
  WriteFile(BackupFolder() / "admins.txt", "earlier boss\n");
  fs::create_symlink(elsewhere / "races", BackupFolder() / "races");
  fs::rename(Server() / kBans, Root() / "unmounted.sqlite");

  const test::ProgramOutcome failed = RunBackup();
  ASSERT_TRUE(failed.exited) << failed.output;
  EXPECT_NE(failed.exit_code, 0) << failed.output;
  const std::string line = LineStartingWith(failed.output, "backup: failed; the last backup, made ");
  EXPECT_TRUE(line.ends_with(", is untouched in " + BackupFolder().string())) << failed.output;
  EXPECT_EQ(ReadFile(BackupFolder() / "databases.txt"), list);
  for (const char* file : {kAccounts, kBans, kIdentities}) {
    EXPECT_EQ(OwnerOf(BackupFolder() / file), "the earlier layout's") << file;
  }

  fs::rename(Root() / "unmounted.sqlite", Server() / kBans);
  const test::ProgramOutcome good = RunBackup();
  ASSERT_TRUE(good.exited) << good.output;
  EXPECT_EQ(good.exit_code, 0) << good.output;
  for (const char* file : {kAccounts, kBans, kIdentities}) EXPECT_EQ(OwnerOf(Kept() / file), file);
  for (const char* left : {"databases.txt", kAccounts, kBans, kIdentities, "admins.txt", "races"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(BackupFolder() / left))) << left;
  }
  EXPECT_EQ(ReadFile(elsewhere / "races" / "city.json"), R"({"name": "city"})");
  const test::ProgramOutcome earlier_restore = RestoreDatabases(BackupFolder());
  EXPECT_FALSE(earlier_restore.exited && earlier_restore.exit_code == 0) << earlier_restore.output;
  for (const char* file : {kAccounts, kBans, kIdentities}) EXPECT_EQ(OwnerOf(Server() / file), file);
}

// Once a night was made in a folder, files of the earlier layout's names there are not that
// layout's (an owner's own notes, copies taken out of a night by hand): later nights leave them.
TEST_F(BackupScript, AFolderThatHasNightsKeepsFilesOfTheEarlierLayoutsNames) {
  MakeFullServer();
  const test::ProgramOutcome first = RunBackup();
  ASSERT_TRUE(first.exited && first.exit_code == 0) << first.output;
  WriteFile(BackupFolder() / "databases.txt", "the owner's notes\n");
  fs::copy_file(Kept() / kBans, BackupFolder() / kBans);

  const test::ProgramOutcome next = RunBackup();
  ASSERT_TRUE(next.exited) << next.output;
  EXPECT_EQ(next.exit_code, 0) << next.output;
  EXPECT_EQ(ReadFile(BackupFolder() / "databases.txt"), "the owner's notes\n");
  EXPECT_EQ(OwnerOf(BackupFolder() / kBans), kBans);
  EXPECT_EQ(OwnerOf(Kept() / kBans), kBans);
}

struct OwnFilesCase {
  const char* name;
  bool server_folder;  // else the folder of the bans database, which the configuration names there
};

void PrintTo(const OwnFilesCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptIntoTheServersOwnFiles : public BackupScript,
                                           public ::testing::WithParamInterface<OwnFilesCase> {};

// The backup folder is the server folder, or the folder a database the server uses lies in: the
// backup removes what earlier backups left in its folder, and would take the server's own files for
// that. It is refused, with a line naming the file, and touches nothing.
TEST_P(BackupScriptIntoTheServersOwnFiles, IsRefusedAndTouchesNothing) {
  const OwnFilesCase& c = GetParam();
  const fs::path shared = Root() / "shared";
  MakeFullServer();
  MakeServer({{"/bans/dbPath"_json_pointer, (shared / kBans).string()}});
  MakeDatabase(shared / kBans, kBans);
  const fs::path target = c.server_folder ? Server() : shared;
  const fs::path held = c.server_folder ? Server() / "core-server.json" : shared / kBans;
  // What a backup of the earlier layout left there.
  WriteFile(target / "databases.txt", fmt::format("{}\t{}\n", kBans, (shared / kBans).string()));

  const test::ProgramOutcome outcome = Backup(Root(), {Server().string(), target.string()});
  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find(fmt::format("backup: the backup folder {} holds {}, which the server uses",
                                            target.string(), held.string())),
            std::string::npos)
      << outcome.output;
  EXPECT_EQ(OwnerOf(shared / kBans), kBans);
  for (const char* file : {kAccounts, kIdentities}) EXPECT_EQ(OwnerOf(Server() / file), file);
  EXPECT_EQ(ReadFile(Server() / "admins.txt"), "boss\n");
  EXPECT_TRUE(fs::exists(Server() / "races" / "home.json"));
  EXPECT_TRUE(fs::exists(Server() / "core-server.json"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(target / "latest")));
}

INSTANTIATE_TEST_SUITE_P(Cases, BackupScriptIntoTheServersOwnFiles,
                         ::testing::Values(OwnFilesCase{"TheServerFolder", true},
                                           OwnFilesCase{"TheFolderOfADatabase", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two backups into one folder at once (a run by hand while the timer's runs)
// would each take the other's unfinished copies for a killed run's leftovers:
// the second is refused and the last good backup stays.
TEST_F(BackupScript, ASecondBackupIntoTheFolderWhileOneRunsIsRefused) {
  MakeFullServer();
  const test::ProgramOutcome good = RunBackup();
  ASSERT_TRUE(good.exited && good.exit_code == 0) << good.output;
  const int running = ::open(BackupFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);
  const test::ProgramOutcome outcome = RunBackup();
  ::close(running);

  ASSERT_TRUE(outcome.exited) << outcome.output;
  EXPECT_NE(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(
      outcome.output.find(fmt::format("backup: another backup into {} is running", BackupFolder().string())),
      std::string::npos)
      << outcome.output;
  for (const char* file : {kAccounts, kBans, kIdentities}) EXPECT_EQ(OwnerOf(Kept() / file), file);
}

// Run as the server's user from a timer, into the folder the README has root
// prepare once for it (install -d -o vek -g vek -m 0700 /var/backups/vek):
// every copy is made, its owner's alone.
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

// The folder was not prepared, and the server's user may not make it: the line
// says how to.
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

}  // namespace
}  // namespace vek::startup_test::backup_script

// The owner's backup (scripts/backup), run as a nightly timer would run it:
// every database the server's configuration names is copied, wherever the file
// is, and a database the server uses that is not there fails the backup, naming
// the file, rather than ending in a backup that holds no accounts, bans or
// identities and says it succeeded.
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>
#include <map>
#include <optional>
#include <sstream>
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

// The names the backup keeps each kind of database under, whatever the
// configuration names.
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

// A server folder with the configuration the server writes, changed where the
// test says.
void MakeServer(const fs::path& folder, const ConfigChanges& changes) {
  fs::create_directories(folder);
  json document = json::parse(kDefaultConfigDocument);
  for (const auto& [key, value] : changes) document[key] = value;
  WriteFile(folder / "core-server.json", document.dump(4));
}

// The user a service's own user stands for.
constexpr uid_t kNobody = 65534;

// Runs the backup with its arguments from the folder given, from a shell with
// the usual umask (022, a login shell's or cron's), so that the modes of the
// copies are the script's own doing. Run as another user, it runs from a copy
// that user may read wherever the checkout is. With a file size limit, a write
// past it fails as on a full disk (the signal such a write sends is ignored, as
// a full disk sends none).
test::ProgramOutcome Backup(const fs::path& from, const std::vector<std::string>& args,
                            std::optional<uid_t> user = std::nullopt,
                            std::optional<rlim_t> file_size_limit = std::nullopt) {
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
  launch.args = {"-c", "umask 022 && trap '' XFSZ && exec \"$0\" \"$@\"", script.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.folder = from;
  launch.user = user;
  launch.file_size_limit = file_size_limit;
  return test::RunProgram(launch);
}

// The mode in octal, as ls and chmod show it.
std::string ModeOf(const fs::path& file) {
  return fmt::format("{:o}", static_cast<unsigned>(fs::symlink_status(file).permissions() & fs::perms::mask));
}

// The copy holds the original's files themselves, whatever links lead to them:
// a folder where the original leads to one, holding each of its files.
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

// A server folder and the folder its backups go to, as the README lays them out
// (the server runs in run/, root prepares backups/vek/ for the server's user),
// both in a fresh temporary folder. Neither is made until a test makes it: the
// script makes a backup folder that is not there.
class BackupScript : public ::testing::Test {
 protected:
  const fs::path& Root() const { return root_.path(); }
  fs::path Server() const { return Root() / "run"; }
  fs::path BackupFolder() const { return Root() / "backups" / "vek"; }
  // Where the last good backup's copies lie, as the README's restore reads them.
  fs::path Kept() const { return BackupFolder() / "latest"; }

  // The server folder, with the configuration the server writes, changed where
  // the test says.
  void MakeServer(const ConfigChanges& changes = {}) const {
    backup_script_test::MakeServer(Server(), changes);
  }

  // The server folder holding the databases of the default configuration, a
  // races folder with one race and an administrator list.
  void MakeFullServer() const {
    MakeServer();
    for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(Server() / file, file);
    fs::create_directories(Server() / "races");
    WriteFile(Server() / "races" / "home.json", R"({"name": "home"})");
    WriteFile(Server() / "admins.txt", "boss\n");
  }

  // Backs the server folder up into the backup folder, from the folder that
  // holds both.
  test::ProgramOutcome RunBackup(std::optional<rlim_t> file_size_limit = std::nullopt) const {
    return Backup(Root(), {Server().string(), BackupFolder().string()}, std::nullopt, file_size_limit);
  }

 private:
  TempFolder root_;
};

// A second server in a folder of its own shares the first one's files, named by
// their paths: run from the second server's folder, the backup holds the first
// one's databases.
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

struct MissingCase {
  const char* name;
  const char* key;  // as the line names it
  const char* file;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptMissingDatabase : public BackupScript, public ::testing::WithParamInterface<MissingCase> {};

// A database the server uses and the configuration names is not there (a
// mistyped path, a folder not mounted): the backup fails and its line names the
// file.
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
  // The first night: there is no last good backup to restore yet, and the line
  // says so.
  EXPECT_NE(outcome.output.find(
                fmt::format("backup: failed; {} holds no good backup yet", BackupFolder().string())),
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

struct DanglingCase {
  const char* name;
  const char* link;  // in the server folder
};

void PrintTo(const DanglingCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptDanglingLink : public BackupScript, public ::testing::WithParamInterface<DanglingCase> {};

// A link whose target is gone (a disk not mounted, a file moved): the backup
// cannot hold what the server would read, and fails with a line naming the link
// rather than succeed without it.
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

// What a night's backup held: each database's bytes by the path it was copied
// from, and the rest by its name in the backup.
struct Night {
  std::map<fs::path, std::string> databases;
  std::map<std::string, std::string> rest;
};

// The lines of databases.txt in the folder, kept file by the path it was copied
// from.
std::map<fs::path, fs::path> ListedDatabases(const fs::path& folder) {
  std::map<fs::path, fs::path> listed;
  std::istringstream lines(ReadFile(folder / "databases.txt"));
  std::string line;
  while (std::getline(lines, line)) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) {
      ADD_FAILURE() << "databases.txt holds a line without a tab: " << line;
      continue;
    }
    listed[line.substr(tab + 1)] = folder / line.substr(0, tab);
  }
  return listed;
}

// Brings every database back as the README's restore loop does, from the folder
// given (the server's user is the test's own).
test::ProgramOutcome RestoreDatabases(const fs::path& from) {
  test::ProgramLaunch launch;
  launch.program = fs::canonical("/bin/bash");
  launch.args = {"-c",
                 "cd \"$0\" && while IFS=$'\\t' read -r kept path; do\n"
                 "  cp \"$kept\" \"$path\" && chown \"$(id -u):$(id -g)\" "
                 "\"$path\" && chmod 600 \"$path\"\n"
                 "done < databases.txt",
                 from.string()};
  return test::RunProgram(launch);
}

// The line of the output that begins with the text, or empty.
std::string LineStartingWith(const std::string& output, const std::string& start) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind(start, 0) == 0) return line;
  }
  return {};
}

// What fails a night after a good one: a database the configuration names is
// missing (its disk not mounted), the backup folder's disk is full, a link
// under races/ leads nowhere, a database path holds a line break, which
// databases.txt cannot hold.
enum class Fault { kMissingDatabase, kFullDisk, kDanglingLink, kLineBreakInPath };

struct FailedNightCase {
  const char* name;
  Fault fault;
  const char* says;  // a text of the line that names what failed, {} for the
                     // server folder
};

void PrintTo(const FailedNightCase& c, std::ostream* os) {
  *os << c.name;
}

class BackupScriptFailedNight : public BackupScript, public ::testing::WithParamInterface<FailedNightCase> {
 protected:
  // A good night's backup of a server holding all four databases, then changes
  // to each of them and to the rest, as a day's play makes them.
  Night GoodNightThenADay() {
    MakeFullServer();
    MakeServer({{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)}});
    MakeDatabase(Server() / kSpeedtraps, kSpeedtraps);
    const test::ProgramOutcome good = RunBackup();
    EXPECT_TRUE(good.exited && good.exit_code == 0) << good.output;
    Night night;
    for (const auto& [path, kept] : ListedDatabases(Kept())) night.databases[path] = ReadFile(kept);
    EXPECT_EQ(night.databases.size(), 4U);
    for (const char* file : {"core-server.json", "admins.txt", "races/home.json"}) {
      night.rest[file] = ReadFile(Kept() / file);
    }
    for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
      SQLite::Database db((Server() / file).string(), SQLite::OPEN_READWRITE);
      db.exec("UPDATE owner SET name = 'a day later'");
    }
    WriteFile(Server() / "admins.txt", "boss\nnew boss\n");
    WriteFile(Server() / "races" / "home.json", R"({"name": "home, rebuilt"})");
    return night;
  }

  // Makes the night's fault; returns the file size limit the backup runs under.
  std::optional<rlim_t> MakeFault(Fault fault) {
    switch (fault) {
      case Fault::kMissingDatabase:
        fs::remove(Server() / kIdentities);
        return std::nullopt;
      case Fault::kFullDisk: {
        // A database grown past what the backup folder's disk has room for.
        SQLite::Database db((Server() / kIdentities).string(), SQLite::OPEN_READWRITE);
        db.exec(
            "CREATE TABLE growth (data BLOB); INSERT INTO growth VALUES "
            "(zeroblob(1048576))");
        return 256 * 1024;
      }
      case Fault::kDanglingLink:
        fs::create_symlink(Root() / "gone" / "city.json", Server() / "races" / "city.json");
        return std::nullopt;
      case Fault::kLineBreakInPath:
        fs::rename(Server() / kBans, Server() / "bans\nof the night.sqlite");
        MakeServer({{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)},
                    {"/bans/dbPath"_json_pointer, "./bans\nof the night.sqlite"}});
        return std::nullopt;
    }
    return std::nullopt;
  }
};

// A night that fails after a good one replaces nothing: the README's restore
// loop, run over the backup folder, gives back every database of the good night
// byte for byte, the rest is that night's too, the failure line says where that
// backup is, and what the failed night made does not pile up night after night.
TEST_P(BackupScriptFailedNight, LeavesTheLastGoodBackupWholeAndSaysWhereItIs) {
  const FailedNightCase& c = GetParam();
  const Night good = GoodNightThenADay();
  ASSERT_FALSE(HasFailure());
  const std::optional<rlim_t> file_size_limit = MakeFault(c.fault);
  // What a run killed half way through left behind.
  fs::create_directories(BackupFolder() / ".unfinished.killed");
  MakeDatabase(BackupFolder() / ".unfinished.killed" / kBans, "a killed run's");

  std::size_t entries = 0;
  for (int night = 1; night <= 2; ++night) {
    SCOPED_TRACE(fmt::format("failed night {}", night));
    const test::ProgramOutcome outcome = RunBackup(file_size_limit);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_NE(outcome.exit_code, 0) << outcome.output;
    EXPECT_NE(outcome.output.find(fmt::format(fmt::runtime(c.says), Server().string())), std::string::npos)
        << outcome.output;
    const std::string failure =
        LineStartingWith(outcome.output, "backup: failed; the last good backup, made ");
    EXPECT_TRUE(failure.ends_with(", is untouched in " + Kept().string())) << outcome.output;
    EXPECT_FALSE(fs::exists(BackupFolder() / ".unfinished.killed"));
    const auto here = static_cast<std::size_t>(
        std::distance(fs::directory_iterator(BackupFolder()), fs::directory_iterator()));
    if (night == 2) EXPECT_EQ(here, entries);
    entries = here;
  }

  const test::ProgramOutcome restored = RestoreDatabases(Kept());
  ASSERT_TRUE(restored.exited && restored.exit_code == 0) << restored.output;
  for (const auto& [path, bytes] : good.databases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(OwnerOf(path), path.filename().string());
    EXPECT_TRUE(ReadFile(path) == bytes);
  }
  for (const auto& [file, bytes] : good.rest) EXPECT_EQ(ReadFile(Kept() / file), bytes) << file;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BackupScriptFailedNight,
    ::testing::Values(FailedNightCase{"MissingDatabase", Fault::kMissingDatabase,
                                      "backup: Missing database: {}/core-identity-relationships.sqlite "
                                      "(identity.relationshipDbPath of "},
                      FailedNightCase{"FullDisk", Fault::kFullDisk,
                                      "backup: could not copy the database "
                                      "{}/core-identity-relationships.sqlite"},
                      FailedNightCase{"DanglingLinkUnderRaces", Fault::kDanglingLink,
                                      "backup: {}/races/city.json is a link to "},
                      FailedNightCase{"LineBreakInADatabasePath", Fault::kLineBreakInPath,
                                      "backup: the database path $'{}/bans\\nof the "
                                      "night.sqlite' (bans.dbPath of "}),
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

}  // namespace backup_script_test
}  // namespace
}  // namespace vek::startup_test

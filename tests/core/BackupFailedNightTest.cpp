// The nights of the owner's backup that fail, the first one or one after a good night: each says
// what failed and where the last good backup is, leaves that backup whole for the README's restore,
// and leaves nothing of its own behind.
#include <unistd.h>

#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <fmt/format.h>

#include "core/BackupScript.h"

namespace vek::startup_test::backup_script {
namespace {

// What makes the night fail.
enum class Fault {
  kMissingDatabase,   // the file of `detail` is not there (its disk not mounted)
  kFullDisk,          // the backup folder's disk has no room for the identities
  kDanglingLink,      // the server folder's `detail` is a link that leads nowhere
  kLineBreakInPath,   // the bans database's path holds a line break, which databases.txt cannot hold
  kTabInPath,         // ... or a tab
  kGivenLatest,       // the backup is given the link latest as its backup folder
  kGivenTheNight,     // ... or the night's folder latest leads to
  kLatestMadeByHand,  // the backup folder holds a folder latest an owner made
  // The rest run as the server's user, who may read the server folder but not write it, into
  // the folder root prepared for that user (or a weekday's folder inside it).
  kWeekdayMadeByMkdirAsRoot,    // the weekday's folder is root's, made by mkdir (0755)
  kWeekdayMadeByAnEarlierRoot,  // ... root's (0700), holding the night a run as root made in it
  kHotJournal,                  // a writer killed midway left the bans' -journal, the server stopped
  kWalModeFile,                 // the bans are in WAL mode, the server stopped
  kGivenAnOlderNightOfRoots,    // the backup is given root's night left beside the last good one
};

bool AsTheServersUser(Fault fault) {
  return fault >= Fault::kWeekdayMadeByMkdirAsRoot;
}

bool InAWeekdaysFolder(Fault fault) {
  return fault == Fault::kWeekdayMadeByMkdirAsRoot || fault == Fault::kWeekdayMadeByAnEarlierRoot;
}

struct FailedNightCase {
  const char* name;
  bool after_a_good_night;
  Fault fault;
  const char* detail;
  // A text of the line that names what failed: {0} stands for the server folder, {1} for the backup
  // folder, {2} for the folder that holds both, {3} for the user the night runs as and {4} for
  // that user's group.
  std::string says;
};

void PrintTo(const FailedNightCase& c, std::ostream* os) {
  *os << c.name;
}

// What a night's backup held: each database's bytes by the path it was copied from, the rest by its
// name in the backup, and the names of everything in its folder.
struct Night {
  std::map<fs::path, std::string> databases;
  std::map<std::string, std::string> rest;
  std::set<std::string> entries;
};

class BackupFailedNight : public BackupScript, public ::testing::WithParamInterface<FailedNightCase> {
 protected:
  // A server holding all four databases.
  void MakeServerWithSpeedtraps() {
    MakeFullServer();
    MakeServer({{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)}});
    MakeDatabase(Server() / kSpeedtraps, kSpeedtraps);
  }

  // The server folder, readable by the server's user but not writable, and the backup folder root
  // prepares for that user (install -d -o vek -g vek -m 0700 /var/backups/vek).
  void PrepareForTheServersUser() {
    OpenToReaders(Root());
    fs::create_directories(BackupFolder());
    fs::permissions(BackupFolder().parent_path(), fs::perms(0755));
    fs::permissions(BackupFolder(), fs::perms(0700));
    ASSERT_EQ(::chown(BackupFolder().c_str(), kNobody, kNobody), 0);
  }

  // Where the night's backups go: the prepared folder, or a weekday's folder inside it.
  fs::path Folder(Fault fault) const {
    return InAWeekdaysFolder(fault) ? BackupFolder() / "Tue" : BackupFolder();
  }

  static std::optional<uid_t> User(Fault fault) {
    return AsTheServersUser(fault) ? std::optional<uid_t>(kNobody) : std::nullopt;
  }

  test::ProgramOutcome RunBackupAs(std::optional<uid_t> user, const fs::path& folder) const {
    return Backup(Root(), {Server().string(), folder.string()}, user);
  }

  // A good night's backup, then changes to each database and to the rest, as a day's play makes
  // them.
  Night GoodNightThenADay(Fault fault) {
    const fs::path folder = Folder(fault);
    std::optional<uid_t> user = User(fault);
    if (fault == Fault::kWeekdayMadeByAnEarlierRoot) {
      // As a run as root of an earlier version left it: the weekday's folder root's, and root's
      // night in it.
      fs::create_directory(folder);
      fs::permissions(folder, fs::perms(0700));
      user = std::nullopt;
    }
    if (fault == Fault::kGivenAnOlderNightOfRoots) {
      const test::ProgramOutcome roots = RunBackupAs(std::nullopt, folder);
      EXPECT_TRUE(roots.exited && roots.exit_code == 0) << roots.output;
    }
    const test::ProgramOutcome good = RunBackupAs(user, folder);
    EXPECT_TRUE(good.exited && good.exit_code == 0) << good.output;
    const fs::path kept = folder / "latest";
    Night night;
    for (const auto& [path, copy] : ListedDatabases(kept)) night.databases[path] = ReadFile(copy);
    EXPECT_EQ(night.databases.size(), 4U);
    for (const char* file : {"core-server.json", "admins.txt", "races/home.json"}) {
      night.rest[file] = ReadFile(kept / file);
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(kept)) {
      night.entries.insert(entry.path().filename().string());
    }
    for (const char* file : {kAccounts, kBans, kIdentities, kSpeedtraps}) {
      SQLite::Database db((Server() / file).string(), SQLite::OPEN_READWRITE);
      db.exec("UPDATE owner SET name = 'a day later'");
    }
    WriteFile(Server() / "admins.txt", "boss\nnew boss\n");
    WriteFile(Server() / "races" / "home.json", R"({"name": "home, rebuilt"})");
    return night;
  }

  // Moves a database to a path holding the character, and names it so in the configuration.
  void NameTheBansWith(const std::string& character) {
    const std::string name = "bans" + character + "of the night.sqlite";
    fs::rename(Server() / kBans, Server() / name);
    MakeServer({{"/speedtraps/dbPath"_json_pointer, "./" + std::string(kSpeedtraps)},
                {"/bans/dbPath"_json_pointer, "./" + name}});
  }

  // Makes the night's fault; returns the file size limit the backup runs under.
  std::optional<rlim_t> MakeFault(Fault fault, const std::string& detail) {
    switch (fault) {
      case Fault::kMissingDatabase:
        fs::remove(Server() / detail);
        break;
      case Fault::kFullDisk: {
        // A database grown past what the backup folder's disk has room for.
        SQLite::Database db((Server() / kIdentities).string(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE growth (data BLOB); INSERT INTO growth VALUES (zeroblob(1048576))");
        return 256 * 1024;
      }
      case Fault::kDanglingLink:
        fs::remove_all(Server() / detail);
        fs::create_symlink(Root() / "gone" / fs::path(detail).filename(), Server() / detail);
        break;
      case Fault::kLineBreakInPath:
        NameTheBansWith("\n");
        break;
      case Fault::kTabInPath:
        NameTheBansWith("\t");
        break;
      case Fault::kLatestMadeByHand:
        fs::create_directories(Kept());
        WriteFile(Kept() / "accounts copied by hand.sqlite", "the owner's own");
        break;
      case Fault::kWeekdayMadeByMkdirAsRoot:
        fs::create_directory(Folder(fault));
        fs::permissions(Folder(fault), fs::perms(0755));
        break;
      case Fault::kHotJournal:
        LeaveAHotJournal(Server() / kBans);
        break;
      case Fault::kWalModeFile: {
        // The server's last close leaves no -wal nor -shm beside it.
        SQLite::Database db((Server() / kBans).string(), SQLite::OPEN_READWRITE);
        EXPECT_EQ(db.execAndGet("PRAGMA journal_mode = WAL").getString(), "wal");
        break;
      }
      case Fault::kGivenLatest:
      case Fault::kGivenTheNight:
      case Fault::kWeekdayMadeByAnEarlierRoot:
      case Fault::kGivenAnOlderNightOfRoots:
        break;
    }
    return std::nullopt;
  }

  // The backup folder the night is given.
  fs::path GivenFolder(Fault fault) const {
    if (fault == Fault::kGivenLatest) return Kept();
    if (fault == Fault::kGivenTheNight) return BackupFolder() / fs::read_symlink(Kept());
    if (fault == Fault::kGivenAnOlderNightOfRoots) {
      for (const std::string& night : EntriesStartingWith(BackupFolder(), "night-")) {
        if (night != fs::read_symlink(Kept()).string()) return BackupFolder() / night;
      }
      ADD_FAILURE() << "no night of root's beside the last good one";
    }
    return Folder(fault);
  }
};

// A run that touches nothing in the backup folder: a folder it refuses, or one it may not write.
bool TouchesNothing(Fault fault) {
  return fault == Fault::kGivenLatest || fault == Fault::kGivenTheNight ||
         fault == Fault::kGivenAnOlderNightOfRoots || InAWeekdaysFolder(fault);
}

// A night that fails replaces nothing: it says what failed and where the last good backup is
// (truly: when that night began), the README's restore loop run over latest gives back every
// database of the good night byte for byte and the rest is that night's too, what a killed run left
// is removed, and neither what the failed night made nor anything else of it piles up night after
// night.
TEST_P(BackupFailedNight, LeavesTheLastGoodBackupWholeAndSaysWhereItIs) {
  const FailedNightCase& c = GetParam();
  if (AsTheServersUser(c.fault) && ::geteuid() != 0)
    GTEST_SKIP() << "only the superuser can run the backup as the server's user";
  MakeServerWithSpeedtraps();
  if (AsTheServersUser(c.fault)) PrepareForTheServersUser();
  ASSERT_FALSE(HasFailure());
  const fs::path folder = Folder(c.fault);
  const fs::path kept = folder / "latest";
  std::optional<Night> good;
  if (c.after_a_good_night) {
    good = GoodNightThenADay(c.fault);
    ASSERT_FALSE(HasFailure());
  }
  const fs::path given = GivenFolder(c.fault);
  const std::optional<rlim_t> file_size_limit = MakeFault(c.fault, c.detail ? c.detail : "");
  ASSERT_FALSE(HasFailure());
  // What a run killed half way through left behind.
  fs::create_directories(folder / ".unfinished.killed");
  MakeDatabase(folder / ".unfinished.killed" / kBans, "a killed run's");
  if (AsTheServersUser(c.fault) && !InAWeekdaysFolder(c.fault))
    GiveTo(folder / ".unfinished.killed", kNobody);

  std::string where;
  if (c.fault == Fault::kWeekdayMadeByAnEarlierRoot) {
    where = fmt::format("backup: failed; whatever backup {} holds is untouched ({} may not look inside it)",
                        folder.string(), UserName(kNobody));
  } else if (good) {
    where = fmt::format("backup: failed; the last good backup, made {}, is untouched in {}", NightBegan(kept),
                        kept.string());
  } else if (c.fault == Fault::kLatestMadeByHand) {
    where = fmt::format("backup: failed; {}, a folder made by hand, is untouched", kept.string());
  } else {
    where = fmt::format("backup: failed; {} holds no good backup yet", folder.string());
  }
  std::size_t entries = 0;
  for (int night = 1; night <= 2; ++night) {
    SCOPED_TRACE(fmt::format("failed night {}", night));
    const test::ProgramOutcome outcome =
        Backup(Root(), {Server().string(), given.string()}, User(c.fault), file_size_limit);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_NE(outcome.exit_code, 0) << outcome.output;
    EXPECT_NE(
        outcome.output.find(fmt::format(fmt::runtime(c.says), Server().string(), BackupFolder().string(),
                                        Root().string(), UserName(kNobody), GroupName(kNobody))),
        std::string::npos)
        << outcome.output;
    EXPECT_EQ(LineStartingWith(outcome.output, "backup: failed; "), where) << outcome.output;
    // A run that touches nothing leaves what a killed run left; any other removes it, and leaves
    // nothing unfinished of its own.
    const std::vector<std::string> left = EntriesStartingWith(folder, ".unfinished.");
    EXPECT_EQ(left, TouchesNothing(c.fault) ? std::vector<std::string>{".unfinished.killed"}
                                            : std::vector<std::string>{});
    const auto here =
        static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    if (night == 2) EXPECT_EQ(here, entries);
    entries = here;
  }

  if (!good) {
    EXPECT_EQ(EntriesStartingWith(folder, "night-"), std::vector<std::string>{});
    if (c.fault == Fault::kLatestMadeByHand) {
      EXPECT_EQ(ReadFile(kept / "accounts copied by hand.sqlite"), "the owner's own");
    } else {
      EXPECT_FALSE(fs::exists(fs::symlink_status(kept)));
    }
    return;
  }
  std::set<std::string> entries_now;
  for (const fs::directory_entry& entry : fs::directory_iterator(kept)) {
    entries_now.insert(entry.path().filename().string());
  }
  EXPECT_EQ(entries_now, good->entries);
  const test::ProgramOutcome restored = RestoreDatabases(kept);
  ASSERT_TRUE(restored.exited && restored.exit_code == 0) << restored.output;
  for (const auto& [path, bytes] : good->databases) {
    SCOPED_TRACE(path.string());
    EXPECT_EQ(OwnerOf(path), path.filename().string());
    EXPECT_TRUE(ReadFile(path) == bytes);
  }
  for (const auto& [file, bytes] : good->rest) EXPECT_EQ(ReadFile(kept / file), bytes) << file;
}

// A night that misses the database of the default name given, which the key names.
FailedNightCase Missing(const char* name, bool after_a_good_night, const char* file, const char* key) {
  return {name, after_a_good_night, Fault::kMissingDatabase, file,
          fmt::format("backup: Missing database: {{0}}/{} ({} of ", file, key)};
}

INSTANTIATE_TEST_SUITE_P(
    Nights, BackupFailedNight,
    ::testing::Values(
        Missing("FirstNightMissingAccounts", false, kAccounts, "auth.local.dbPath"),
        Missing("FirstNightMissingBans", false, kBans, "bans.dbPath"),
        Missing("FirstNightMissingIdentities", false, kIdentities, "identity.relationshipDbPath"),
        Missing("FirstNightMissingNamedSpeedtraps", false, kSpeedtraps, "speedtraps.dbPath"),
        FailedNightCase{"FirstNightDanglingAdministratorList", false, Fault::kDanglingLink, "admins.txt",
                        "backup: {0}/admins.txt is a link to {2}/gone/admins.txt, which is not there"},
        FailedNightCase{"FirstNightDanglingRacesFolder", false, Fault::kDanglingLink, "races",
                        "backup: {0}/races is a link to {2}/gone/races, which is not there"},
        FailedNightCase{"FirstNightDanglingRaceFile", false, Fault::kDanglingLink, "races/city.json",
                        "backup: {0}/races/city.json is a link to {2}/gone/city.json, which is not there"},
        FailedNightCase{"FirstNightLatestMadeByHand", false, Fault::kLatestMadeByHand, nullptr,
                        "backup: {1}/latest is a folder made by hand, not the link to the last good night"},
        Missing("MissingDatabase", true, kIdentities, "identity.relationshipDbPath"),
        FailedNightCase{"FullDisk", true, Fault::kFullDisk, nullptr,
                        "backup: could not copy the database {0}/core-identity-relationships.sqlite"},
        FailedNightCase{"DanglingLinkUnderRaces", true, Fault::kDanglingLink, "races/city.json",
                        "backup: {0}/races/city.json is a link to {2}/gone/city.json, which is not there"},
        FailedNightCase{"LineBreakInADatabasePath", true, Fault::kLineBreakInPath, nullptr,
                        "backup: the database path $'{0}/bans\\nof the night.sqlite' (bans.dbPath of "},
        FailedNightCase{"TabInADatabasePath", true, Fault::kTabInPath, nullptr,
                        "backup: the database path $'{0}/bans\\tof the night.sqlite' (bans.dbPath of "},
        FailedNightCase{"GivenLatest", true, Fault::kGivenLatest, nullptr,
                        "backup: {1}/latest is a night of the backups in {1}; give the folder that holds "
                        "latest, {1}"},
        FailedNightCase{"GivenTheNightsFolder", true, Fault::kGivenTheNight, nullptr,
                        " is a night of the backups in {1}; give the folder that holds latest, {1}"},
        FailedNightCase{"GivenAnOlderNightOfRoots", true, Fault::kGivenAnOlderNightOfRoots, nullptr,
                        " is a night of the backups in {1}; give the folder that holds latest, {1}"},
        FailedNightCase{
            "FirstNightInAWeekdaysFolderRootMadeWithMkdir", false, Fault::kWeekdayMadeByMkdirAsRoot, nullptr,
            "backup: {1}/Tue is root's and {3} may not write in it; give it back: chown -R {3}:{4} {1}/Tue"},
        FailedNightCase{
            "WeekdaysFolderOfAnEarlierRunAsRoot", true, Fault::kWeekdayMadeByAnEarlierRoot, nullptr,
            "backup: {1}/Tue is root's and {3} may not write in it; give it back: chown -R {3}:{4} {1}/Tue"},
        FailedNightCase{
            "FirstNightAfterACrashTheUserMayNotWriteBeside", false, Fault::kHotJournal, nullptr,
            "backup: {0}/core-ban-data.sqlite-journal holds a write that a writer stopped midway, which "
            "SQLite must roll back before {0}/core-ban-data.sqlite can be read, and {3} may not write "
            "{0}/core-ban-data.sqlite or its folder; back up as the server's user or as root"},
        FailedNightCase{
            "FirstNightOfAWalFileTheUserMayNotWriteBeside", false, Fault::kWalModeFile, nullptr,
            "backup: {0}/core-ban-data.sqlite is in WAL mode, which SQLite reads only with "
            "{0}/core-ban-data.sqlite-shm beside it that every reader writes, and {3} may not write "
            "{0}/core-ban-data.sqlite or its folder; back up as the server's user or as root"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::startup_test::backup_script

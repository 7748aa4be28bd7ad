#pragma once
// What the tests of the owner's backup (scripts/backup) share: a server folder and the folder its
// backups go to, the run of the script as a nightly timer would run it, and the README's restore.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/ChildProcess.h"
#include "support/ServerProcess.h"

namespace vek::startup_test::backup_script {

// The names the backup keeps each kind of database under, whatever the configuration names.
inline constexpr const char* kAccounts = "core-gpauth-accounts.sqlite";
inline constexpr const char* kBans = "core-ban-data.sqlite";
inline constexpr const char* kIdentities = "core-identity-relationships.sqlite";
inline constexpr const char* kSpeedtraps = "speedtraps.sqlite";

// The user a service's own user stands for.
inline constexpr uid_t kNobody = 65534;

using ConfigChanges = std::vector<std::pair<nlohmann::json::json_pointer, nlohmann::json>>;

// A database holding one row that says whose it is.
void MakeDatabase(const fs::path& file, const std::string& owner);

// Whose database the file is, or "none" when there is no file.
std::string OwnerOf(const fs::path& file);

// A server folder with the configuration the server writes, changed where the test says.
void MakeServer(const fs::path& folder, const ConfigChanges& changes);

// Runs the backup with its arguments from the folder given, from a shell with the usual umask
// (022, a login shell's or cron's), so that the modes of the copies are the script's own doing. Run
// as another user, it runs from a copy that user may read wherever the checkout is. With a file
// size limit, a write past it fails as on a full disk (the signal such a write sends is ignored, as
// a full disk sends none).
test::ProgramOutcome Backup(const fs::path& from, const std::vector<std::string>& args,
                            std::optional<uid_t> user = std::nullopt,
                            std::optional<rlim_t> file_size_limit = std::nullopt);

// The mode in octal, as ls and chmod show it.
std::string ModeOf(const fs::path& file);

// The copy holds the original's files themselves, whatever links lead to them: a folder where the
// original leads to one, holding each of its files.
void ExpectHeldAsFiles(const fs::path& original, const fs::path& copy);

// The lines of databases.txt in the folder, kept file by the path it was copied from.
std::map<fs::path, fs::path> ListedDatabases(const fs::path& folder);

// Brings every database back as the README's restore loop does, from the folder given (the
// server's user is the test's own).
test::ProgramOutcome RestoreDatabases(const fs::path& from);

// The line of the output that begins with the text, or empty.
std::string LineStartingWith(const std::string& output, const std::string& start);

// The entries of the folder whose names begin with the text.
std::vector<std::string> EntriesStartingWith(const fs::path& folder, const std::string& start);

// When the night the link latest leads to began, as the failure line says it ("2026-12-16 03:40:10
// UTC"), read from the night's name; empty when latest leads to no night.
std::string NightBegan(const fs::path& latest);

// Gives the tree to the user, as the service's own files are its user's.
void GiveTo(const fs::path& tree, uid_t user);

// Lets every user read the tree and none but its owner write it (folders 0755, files 0644).
void OpenToReaders(const fs::path& tree);

// Leaves the database as a writer killed in the middle of a transaction leaves it: a -journal
// beside it, and the file itself holding pages of the transaction (a row of owner renamed "never
// committed" and a table crashed of some hundreds of KB) that SQLite rolls back at the next open
// that may write.
void LeaveAHotJournal(const fs::path& file);

std::string UserName(uid_t user);
std::string GroupName(gid_t id);

// A server folder and the folder its backups go to, as the README lays them out (the server runs
// in run/, root prepares backups/vek/ for the server's user), both in a fresh temporary folder.
// Neither is made until a test makes it: the script makes a backup folder that is not there.
class BackupScript : public ::testing::Test {
 protected:
  const fs::path& Root() const { return root_.path(); }
  fs::path Server() const { return Root() / "run"; }
  fs::path BackupFolder() const { return Root() / "backups" / "vek"; }
  // Where the last good backup's copies lie, as the README's restore reads them.
  fs::path Kept() const { return BackupFolder() / "latest"; }

  // The server folder, with the configuration the server writes, changed where the test says.
  void MakeServer(const ConfigChanges& changes = {}) const { backup_script::MakeServer(Server(), changes); }

  // The server folder holding the databases of the default configuration, a races folder with one
  // race and an administrator list.
  void MakeFullServer() const;

  // Backs the server folder up into the backup folder, from the folder that holds both.
  test::ProgramOutcome RunBackup(std::optional<rlim_t> file_size_limit = std::nullopt) const {
    return Backup(Root(), {Server().string(), BackupFolder().string()}, std::nullopt, file_size_limit);
  }

 private:
  TempFolder root_;
};

}  // namespace vek::startup_test::backup_script

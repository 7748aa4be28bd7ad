/*
 * Helpers shared by the backup tests. They build server folders from the default configuration and
 * one-row SQLite databases, and run the backup script through a shell, optionally as another user
 * from a staged copy. They replay the restore loop over databases.txt and check results by owner
 * row, mode and contents. LeaveAHotJournal drives the sqlite3 shell to leave an unfinished
 * transaction behind, and MakeFullServer combines MakeServer and MakeDatabase into the layout most
 * tests start from.
 */
#include "core/BackupScript.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include <sstream>

#include <fmt/format.h>

#include "core/DefaultConfigDocument.h"

namespace vek::startup_test::backup_script {

using nlohmann::json;

void MakeDatabase(const fs::path& file, const std::string& owner) {
  fs::create_directories(file.parent_path());
  SQLite::Database db(file.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // Creating the table fails if the file already holds an owner table, so each file is made once.
  db.exec("CREATE TABLE owner (name TEXT)");
  SQLite::Statement insert(db, "INSERT INTO owner VALUES (?)");
  insert.bind(1, owner);
  insert.exec();
}

std::string OwnerOf(const fs::path& file) {
  // Checked first because a read-only open of a missing file fails instead of creating it.
  if (!fs::exists(file)) return "none";
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  return db.execAndGet("SELECT name FROM owner").getString();
}

void MakeServer(const fs::path& folder, const ConfigChanges& changes) {
  fs::create_directories(folder);
  json document = json::parse(kDefaultConfigDocument);
  // Each key is a JSON pointer, so "/bans/dbPath" sets document["bans"]["dbPath"], creating
  // objects on the way; a later change to the same pointer overwrites an earlier one.
  for (const auto& [key, value] : changes) document[key] = value;
  WriteFile(folder / "core-server.json", document.dump(4));
}

test::ProgramOutcome Backup(const fs::path& from, const std::vector<std::string>& args,
                            std::optional<uid_t> user, std::optional<rlim_t> file_size_limit) {
  std::optional<TempFolder> staged;
  fs::path script = VEK_BACKUP_SCRIPT;
  if (user) {
    // The copy lies in a fresh folder opened to 0755 and is itself 0755, so the other user can
    // reach, read and run it.
    staged.emplace();
    fs::permissions(staged->path(), fs::perms(0755));
    fs::copy_file(script, staged->path() / "backup");
    script = staged->path() / "backup";
    fs::permissions(script, fs::perms(0755));
  }
  test::ProgramLaunch launch;
  launch.program = fs::canonical("/bin/sh");
  // Inside -c, $0 is the script and "$@" its arguments. Ignoring SIGXFSZ makes a write past the
  // size limit fail with an error instead of killing the script, and exec leaves the script's own
  // exit status as the outcome.
  launch.args = {"-c", "umask 022 && trap '' XFSZ && exec \"$0\" \"$@\"", script.string()};
  launch.args.insert(launch.args.end(), args.begin(), args.end());
  launch.folder = from;
  launch.user = user;
  launch.file_size_limit = file_size_limit;
  return test::RunProgram(launch);
}

std::string ModeOf(const fs::path& file) {
  // symlink_status reads a link's own mode; masking drops the type bits, so a file of mode 0600
  // gives "600".
  return fmt::format("{:o}", static_cast<unsigned>(fs::symlink_status(file).permissions() & fs::perms::mask));
}

void ExpectHeldAsFiles(const fs::path& original, const fs::path& copy) {
  SCOPED_TRACE(copy.string());
  // A failed ASSERT returns only from this call, so sibling entries are still checked.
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
    // A line "kept<TAB>path" maps path to folder/kept; everything after the first tab is the path,
    // and a repeated path keeps its last line.
    listed[line.substr(tab + 1)] = folder / line.substr(0, tab);
  }
  return listed;
}

test::ProgramOutcome RestoreDatabases(const fs::path& from) {
  test::ProgramLaunch launch;
  launch.program = fs::canonical("/bin/bash");
  // The journal, -wal and -shm files are removed before the copy so SQLite's next open finds
  // nothing to roll into the restored file. A missing databases.txt makes the redirection fail, so
  // the command exits non-zero.
  launch.args = {"-c",
                 "cd \"$0\" && while IFS=$'\\t' read -r kept path; do\n"
                 "  rm -f \"$path-journal\" \"$path-wal\" \"$path-shm\" &&\n"
                 "    cp \"$kept\" \"$path\" && chown \"$(id -u):$(id -g)\" "
                 "\"$path\" && chmod 600 \"$path\"\n"
                 "done < databases.txt",
                 from.string()};
  return test::RunProgram(launch);
}

std::string LineStartingWith(const std::string& output, const std::string& start) {
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.starts_with(start)) return line;
  }
  return {};
}

std::vector<std::string> EntriesStartingWith(const fs::path& folder, const std::string& start) {
  std::vector<std::string> found;
  // With the error_code overload, a missing folder yields an empty list instead of throwing.
  std::error_code failed;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, failed)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(start)) found.push_back(name);
  }
  return found;
}

std::string NightBegan(const fs::path& latest) {
  std::error_code failed;
  const std::string night = fs::read_symlink(latest, failed).filename().string();
  // night-20261216T034010Z, with -2 and on for a second night begun within the same second.
  if (failed || night.size() < 22 || !night.starts_with("night-")) return {};
  // Six characters of "night-" plus sixteen of stamp make the 22 required. "20261216T034010Z"
  // splits at 0, 4, 6, 9, 11 and 13 into "2026-12-16 03:40:10 UTC".
  const std::string stamp = night.substr(6, 16);
  return fmt::format("{}-{}-{} {}:{}:{} UTC", stamp.substr(0, 4), stamp.substr(4, 2), stamp.substr(6, 2),
                     stamp.substr(9, 2), stamp.substr(11, 2), stamp.substr(13, 2));
}

void GiveTo(const fs::path& tree, uid_t user) {
  // The root is changed with chown and the entries with lchown, so links inside change themselves
  // and their targets stay. The group id is set to the user id.
  ASSERT_EQ(::chown(tree.c_str(), user, user), 0) << tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    ASSERT_EQ(::lchown(entry.path().c_str(), user, user), 0) << entry.path();
  }
}

void OpenToReaders(const fs::path& tree) {
  fs::permissions(tree, fs::perms(0755));
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
    // Skipped because fs::permissions follows links and would change their targets.
    if (entry.is_symlink()) continue;
    fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
}

void LeaveAHotJournal(const fs::path& file) {
  test::ProgramLaunch launch;
  launch.program = fs::canonical("/bin/sh");
  launch.args = {"-c", "exec sqlite3 \"$0\"", file.string()};
  test::ChildProcess writer(launch);
  // A cache of two pages spills the transaction's pages into the file long before it ends.
  writer.SendInput(
      "PRAGMA cache_size = 2;\n"
      "BEGIN;\n"
      "UPDATE owner SET name = 'never committed';\n"
      "CREATE TABLE crashed (data BLOB);\n"
      "WITH RECURSIVE row(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM row WHERE i < 200) "
      "INSERT INTO crashed SELECT zeroblob(4096) FROM row;\n"
      ".print spilled\n");
  // Waiting for the marker ensures every statement before it ran before the kill.
  ASSERT_TRUE(writer.WaitForOutput("spilled")) << writer.Output();
  // Killed with its input still open, so that it never ends the transaction itself.
  writer.Signal(SIGKILL);
  const test::ProgramOutcome killed = writer.Wait(false);
  ASSERT_EQ(killed.signal, SIGKILL) << killed.output;
  fs::path journal = file;
  journal += "-journal";
  ASSERT_TRUE(fs::exists(journal));
  ASSERT_GT(fs::file_size(journal), 0U);
  // More than 200 pages of 4096 bytes (819200 bytes) shows the spilled pages reached the database
  // file itself.
  ASSERT_GT(fs::file_size(file), 200U * 4096U) << "the transaction's pages are in the file";
}

std::string UserName(uid_t user) {
  const passwd* entry = ::getpwuid(user);
  // Falls back to the number when there is no entry, as in the install line the tests expect.
  return entry ? entry->pw_name : std::to_string(user);
}

std::string GroupName(gid_t id) {
  const group* entry = ::getgrgid(id);
  return entry ? entry->gr_name : std::to_string(id);
}

void BackupScript::MakeFullServer() const {
  MakeServer();
  // Each database's owner row is its own file name, so OwnerOf on a copy shows which file was
  // copied.
  for (const char* file : {kAccounts, kBans, kIdentities}) MakeDatabase(Server() / file, file);
  fs::create_directories(Server() / "races");
  WriteFile(Server() / "races" / "home.json", R"({"name": "home"})");
  WriteFile(Server() / "admins.txt", "boss\n");
}

}  // namespace vek::startup_test::backup_script

// The README allows running the owner's backup as root or as the server's user: a night made as
// root, which the server's user cannot remove, spoils none of that user's later nights, in the
// folder root prepared for that user or in a weekday's folder inside it that the run as root made.
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/BackupScript.h"

namespace vek::startup_test::backup_script {
namespace {

// Where the nights go, inside the prepared folder: the folder itself, or a weekday's folder that
// is not there before the run as root.
struct NightsFolder {
  const char* name;
  const char* inside;
};

void PrintTo(const NightsFolder& c, std::ostream* os) {
  *os << c.name;
}

class BackupAsRootThenAsUser : public BackupScript, public ::testing::WithParamInterface<NightsFolder> {
 protected:
  // The server's files are its user's, and the backup folder is the one the README has root
  // prepare for that user (install -d -o vek -g vek -m 0700 /var/backups/vek).
  void MakeServiceFolders() {
    fs::permissions(Root(), fs::perms(0755));
    MakeFullServer();
    for (const char* file : {kAccounts, kBans, kIdentities}) {
      fs::permissions(Server() / file, fs::perms(0600));
    }
    GiveTo(Server(), kNobody);
    fs::create_directories(BackupFolder());
    fs::permissions(BackupFolder().parent_path(), fs::perms(0755));
    fs::permissions(BackupFolder(), fs::perms(0700));
    ASSERT_EQ(::chown(BackupFolder().c_str(), kNobody, kNobody), 0);
  }

  fs::path Folder() const {
    const std::string inside = GetParam().inside;
    return inside.empty() ? BackupFolder() : BackupFolder() / inside;
  }
  fs::path Kept() const { return Folder() / "latest"; }

  test::ProgramOutcome RunBackupAs(std::optional<uid_t> user) const {
    return Backup(Root(), {Server().string(), Folder().string()}, user);
  }
};

// Root's night, then a night of the server's user that fails: the failure line names root's night,
// the last good one, by when it began. Then three good nights of the user: each exits 0, names
// root's night, which it cannot remove, in a warning, and removes the night before its own, so
// that at most two nights lie in the folder. A folder the run as root made is the prepared
// folder's owner's, for that owner alone.
TEST_P(BackupAsRootThenAsUser, EveryLaterNightOfTheUserSucceedsAndRemovesTheNightBefore) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only the superuser can run the backup as root and then as another user";
  MakeServiceFolders();
  ASSERT_FALSE(HasFailure());

  const test::ProgramOutcome as_root = RunBackupAs(std::nullopt);
  ASSERT_TRUE(as_root.exited && as_root.exit_code == 0) << as_root.output;
  struct stat folder {};
  ASSERT_EQ(::stat(Folder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_uid, kNobody);
  EXPECT_EQ(folder.st_gid, kNobody);
  EXPECT_EQ(ModeOf(Folder()), "700");
  const std::string roots_night = fs::read_symlink(Kept()).filename().string();
  const std::string roots_night_began = NightBegan(Kept());
  ASSERT_FALSE(roots_night_began.empty()) << roots_night;

  fs::rename(Server() / kIdentities, Root() / "unmounted.sqlite");
  const test::ProgramOutcome failed = RunBackupAs(kNobody);
  ASSERT_TRUE(failed.exited) << failed.output;
  EXPECT_NE(failed.exit_code, 0) << failed.output;
  EXPECT_EQ(LineStartingWith(failed.output, "backup: failed; "),
            fmt::format("backup: failed; the last good backup, made {}, is untouched in {}",
                        roots_night_began, Kept().string()))
      << failed.output;
  EXPECT_EQ(fs::read_symlink(Kept()).filename().string(), roots_night);
  fs::rename(Root() / "unmounted.sqlite", Server() / kIdentities);

  for (int night = 1; night <= 3; ++night) {
    SCOPED_TRACE(fmt::format("the user's night {}", night));
    const test::ProgramOutcome outcome = RunBackupAs(kNobody);
    ASSERT_TRUE(outcome.exited) << outcome.output;
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_NE(LineStartingWith(outcome.output, "backup: warning: ").find(roots_night), std::string::npos)
        << outcome.output;
    EXPECT_EQ(LineStartingWith(outcome.output, "backup: failed"), "") << outcome.output;
    const std::vector<std::string> nights = EntriesStartingWith(Folder(), "night-");
    EXPECT_LE(nights.size(), 2U) << fmt::format("{}", fmt::join(nights, " "));
    EXPECT_EQ(EntriesStartingWith(Folder(), ".unfinished."), std::vector<std::string>{});
    const fs::path kept = Folder() / fs::read_symlink(Kept());
    EXPECT_NE(kept.filename().string(), roots_night);
    struct stat status {};
    ASSERT_EQ(::stat(kept.c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, kNobody);
    for (const char* file : {kAccounts, kBans, kIdentities}) EXPECT_EQ(OwnerOf(kept / file), file);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, BackupAsRootThenAsUser,
                         ::testing::Values(NightsFolder{"ThePreparedFolder", ""},
                                           NightsFolder{"AWeekdaysFolderTheRunAsRootMakes", "Tue"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vek::startup_test::backup_script

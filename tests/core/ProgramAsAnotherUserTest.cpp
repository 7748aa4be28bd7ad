// Programs the tests start as another user (a server dropped to its service user) run from
// wherever the checkout is, a private folder that user cannot enter included.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;

// The user a dropped server runs as.
constexpr uid_t kNobody = 65534;

TEST(ProgramAsAnotherUser, AProgramInAFolderItsUserCannotEnterStillRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start a program as another user";
  // As a clone made by mktemp -d: only its owner may enter it.
  TempFolder checkout;
  fs::permissions(checkout.path(), fs::perms::owner_all);
  const fs::path program = checkout.path() / "id";
  fs::copy_file("/usr/bin/id", program);
  fs::permissions(program, fs::perms(0755));

  ProgramLaunch launch;
  launch.program = program;
  launch.args = {"-u"};
  launch.user = kNobody;
  const ProgramOutcome outcome = RunProgram(launch);
  ASSERT_TRUE(outcome.exited);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_EQ(outcome.output, std::to_string(kNobody) + "\n");
}

}  // namespace
}  // namespace vek::test

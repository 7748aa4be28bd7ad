// Programs the tests start as another user (a server dropped to its service user) run from
// wherever the checkout is, a private folder that user cannot enter included, and read the
// sanitizer's suppressions file that the test run names there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"
#include "support/TempFolder.h"

namespace vek::test {
namespace {
namespace program_as_another_user_test {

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

// Prints each option of the variable named by its argument on a line of its own, and the content of
// the suppressions file an option names in place of that option.
const char* const kPrintOptions =
    "eval \"options=\\$$1\"; IFS=':'; for option in $options; do case $option in "
    "suppressions=*) cat \"${option#suppressions=}\" || echo unreadable;; *) echo \"$option\";; esac; done";

TEST(ProgramAsAnotherUser, TheSanitizersSuppressionsInAFolderItsUserCannotEnterAreReadToo) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can start a program as another user";
  // As scripts/test names them: a file inside a clone made by mktemp -d.
  TempFolder checkout;
  fs::permissions(checkout.path(), fs::perms::owner_all);
  const fs::path suppressions = checkout.path() / "tsan-suppressions.txt";
  {
    std::ofstream file(suppressions);
    file << "race:libcpp-httplib.so\n";
  }
  for (const std::string variable : {"TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    SCOPED_TRACE(variable);
    ProgramLaunch launch;
    launch.program = fs::canonical("/bin/sh");
    launch.args = {"-c", kPrintOptions, "sh", variable};
    launch.env[variable] =
        "halt_on_error=1:suppressions=" + suppressions.string() + ":second_deadlock_stack=1";
    launch.user = kNobody;
    const ProgramOutcome outcome = RunProgram(launch);
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(outcome.output, "halt_on_error=1\nrace:libcpp-httplib.so\nsecond_deadlock_stack=1\n");
  }
}

}  // namespace program_as_another_user_test
}  // namespace
}  // namespace vek::test

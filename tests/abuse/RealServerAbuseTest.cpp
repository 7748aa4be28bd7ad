// The short abuse run against the real server binary: it keeps serving, drops the silent
// connections within its packet time-out and gives its memory back.
#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "abuse/ServerUnderTest.h"
#include "support/ChildProcess.h"
#include "support/SanitizerBuild.h"

namespace vek::abuse_test {
namespace {
namespace real_server_abuse_test {

constexpr int kTimeoutSeconds = 1;
// Only guards against a hung run; the short run takes seconds.
constexpr auto kRunGuard = vek::test::ScaledForSanitizer(std::chrono::seconds{600});
constexpr std::chrono::milliseconds kDropGuard{60'000};

TEST(RealServerAbuse, ShortRunPasses) {
  ServerUnderTest server(kTimeoutSeconds);
  ASSERT_TRUE(server.WaitUntilListening()) << server.Output();

  test::ProgramLaunch abuse;
  abuse.program = VEK_ABUSE_BINARY;
  // The tool's own windows for a drop and for memory given back are wall time, which a loaded
  // machine stretches at will; here they only guard against a server that never does it. When a
  // silent connection is dropped is checked on the injected clock by the packet time-out tests.
  const std::string guard_ms = std::to_string(kDropGuard.count());
  abuse.args = {"--short",
                "--config",
                server.ConfigPath().string(),
                "--pid",
                std::to_string(server.Pid()),
                "--grace-ms",
                guard_ms,
                "--settle-ms",
                guard_ms};
  const test::ProgramOutcome run = test::RunProgram(abuse, kRunGuard);
  EXPECT_TRUE(run.exited && run.exit_code == 0) << run.output << "\nThe server's output:\n"
                                                << server.Output();
  EXPECT_TRUE(server.Running()) << "the server ended during the abuse\n" << server.Output();
  std::cout << run.output;
}

}  // namespace real_server_abuse_test
}  // namespace
}  // namespace vek::abuse_test

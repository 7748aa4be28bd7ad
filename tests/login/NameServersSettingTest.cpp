// The name servers an owner gives the real server in VEK_NAME_SERVERS: a value that names none, or
// names an unspecified address, stops the start with a line saying what to write, rather than every sign-in
// to a service named by a host name failing later as an unknown name; the forms that name some are asked, and
// sign in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "login/RemoteAccountsProcess.h"
#include "support/FakeNameServer.h"

namespace vek::startup_test {
namespace {
namespace name_servers_setting_test {

using test::FakeNameServer;

constexpr const char* kPassword = "s3cret-pass";

// An unspecified address is refused as the host settings refuse it: the name server on this
// machine answers from 127.0.0.1, not from the address asked, so no answer would ever be taken.
TEST(NameServersSetting, AValueThatNamesNoNameServerStopsTheStartSayingWhatToWrite) {
  const std::string form =
      "VEK_NAME_SERVERS must name each name server by its address and port, such as 127.0.0.1:5353 or [::1]:53, "
      "several separated by commas and nothing else; it holds '";
  const std::string unspecified =
      "VEK_NAME_SERVERS names an unspecified address (0.0.0.0 or ::), which names no machine to ask: write "
      "127.0.0.1 for a name server on this machine, such as 127.0.0.1:5353; it holds '";
  const struct {
    std::string value;
    const std::string& line;  // before the value
  } cases[] = {
      {"127.0.0.1 5353", form},
      {"127.0.0.1#5353", form},
      {"localhost:5353", form},
      {"127.0.0.1:5353, 127.0.0.2:5353", form},
      {"127.0.0.1:5353,", form},
      {",127.0.0.1:5353", form},
      {"127.0.0.1:5353,,127.0.0.2:5353", form},
      {"127.0.0.1:0", form},
      {"127.0.0.1:65536", form},
      {"127.0.0.1:", form},
      {"127.1:5353", form},
      {"[::1", form},
      {"[localhost]:53", form},
      {"udp://127.0.0.1:5353", form},
      {" ", form},
      {"0.0.0.0:5353", unspecified},
      {"0.0.0.0", unspecified},
      {"[::]:5353", unspecified},
      {"::", unspecified},
      {"[::ffff:0.0.0.0]:5353", unspecified},
      {"127.0.0.1:5353,0.0.0.0:5353", unspecified},
      {"0.0.0.0:5353,127.0.0.1 5353", form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("'" + c.value + "'");
    TempFolder root;
    Launch launch;
    launch.env["VEK_NAME_SERVERS"] = c.value;
    const Outcome outcome = RunServer(root.path(), launch);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
    const std::string line = c.line + c.value + "'";
    EXPECT_NE(outcome.console.find(line), std::string::npos) << outcome.console;
    EXPECT_NE(ReadFile(root.path() / kServerLog).find(line), std::string::npos);
  }
}

TEST(NameServersSetting, TheFormsThatNameNameServersSignIn) {
  const FakeNameServer names(test::NameServerManner::Knowing, {{"accounts", "127.0.0.1"}});
  const std::string one = names.Address();
  for (const std::string& value : {one, one + "," + one}) {
    SCOPED_TRACE(value);
    const std::size_t questions_before = names.Questions();
    Launch launch;
    launch.env["VEK_NAME_SERVERS"] = value;
    RemoteAccountsProcess server("accounts", {}, launch);
    server.Accounts().AnswerPosts(200, kWelcomeAnswer);
    EXPECT_EQ(server.SignIn("Owner", kPassword, "127.0.0.5"), "let in") << server.Log();
    EXPECT_GT(names.Questions(), questions_before) << "the name server given was not asked";
  }
}

}  // namespace name_servers_setting_test
}  // namespace
}  // namespace vek::startup_test

// The name servers an owner gives the real server in VEK_NAME_SERVERS: a value that names none
// stops the start with a line saying what to write, rather than every sign-in to a service named by
// a host name failing later as an unknown name; the forms that name some are asked, and sign in.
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

TEST(NameServersSetting, AValueThatNamesNoNameServerStopsTheStartSayingWhatToWrite) {
  const std::vector<std::string> values = {
      "127.0.0.1 5353",
      "127.0.0.1#5353",
      "localhost:5353",
      "127.0.0.1:5353, 127.0.0.2:5353",
      "127.0.0.1:5353,",
      ",127.0.0.1:5353",
      "127.0.0.1:5353,,127.0.0.2:5353",
      "127.0.0.1:0",
      "127.0.0.1:65536",
      "127.0.0.1:",
      "127.1:5353",
      "[::1",
      "[localhost]:53",
      "udp://127.0.0.1:5353",
      " ",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE("'" + value + "'");
    TempFolder root;
    Launch launch;
    launch.env["VEK_NAME_SERVERS"] = value;
    const Outcome outcome = RunServer(root.path(), launch);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
    const std::string line =
        "VEK_NAME_SERVERS must name each name server by its address and port, such as 127.0.0.1:5353 or "
        "[::1]:53, several separated by commas and nothing else; it holds '" +
        value + "'";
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

// Sign-in against local accounts that the owner made with the account tool, as a fresh server
// would be set up: the tool writes the accounts file, the server checks passwords against it.
#include <gtest/gtest.h>

#include <string>

#include "login/SignInServer.h"
#include "support/ChildProcess.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {
namespace local_sign_in_test {

// Runs the account tool on the file with the password on its standard input; its exit status.
int MakeAccount(const std::filesystem::path& db, const std::string& name, const std::string& level,
                const std::string& password) {
  ProgramLaunch tool;
  tool.program = VEK_ACCOUNTS_BINARY;
  tool.args = {"--db", db.string(), "create", name, "--level", level};
  tool.input = password + "\n";
  const ProgramOutcome outcome = RunProgram(tool);
  return outcome.exited ? outcome.exit_code : -1;
}

bool HasServerAdminPrefix(const packets::login::HandshakeResponse& response) {
  for (const auto& prefix : response.name_prefixes) {
    if (prefix.prefix == "Server Admin") return true;
  }
  return false;
}

TEST(LocalSignIn, AccountsMadeWithTheToolSignInAndOnlyWithTheirPassword) {
  SignInServer server([](server::CoreServerConfig& config, SignInServer& s) {
    config.auth.enabled = true;
    config.auth.method = "local";
    config.auth.local.dbPath = (s.Folder() / "accounts.sqlite").string();
    ASSERT_EQ(MakeAccount(config.auth.local.dbPath, "Alice", "2", "secret"), 0);
    ASSERT_EQ(MakeAccount(config.auth.local.dbPath, "bob", "0", "hunter2"), 0);
  });

  struct Case {
    std::string name;
    std::string password;
    std::string refusal;  // empty: signs in
    bool admin = false;
  };
  const Case cases[] = {
      {"ALICE", "secret", "", true},
      {"bob", "hunter2", "", false},
      {"bob", "secret", "Authentication failure: Invalid password"},
      {"carol", "secret", "Authentication failure: Account not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " / " + c.password);
    auto client = server.Connect();
    if (c.refusal.empty()) {
      const auto signed_in = testclient::SignIn(*client, c.name, c.password);
      EXPECT_EQ(HasServerAdminPrefix(signed_in.response), c.admin);
      client->Close();
    } else {
      try {
        testclient::SignIn(*client, c.name, c.password);
        ADD_FAILURE() << "signed in";
      } catch (const testclient::SignInRefused& refusal) {
        EXPECT_EQ(std::string(refusal.what()), c.refusal);
      }
    }
  }
}

}  // namespace local_sign_in_test
}  // namespace
}  // namespace vek::test

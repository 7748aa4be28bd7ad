// Who holds administrator rights without being signed in, as a /ban asks before it leaves someone
// out: the local accounts of level Administrator or God, in any letter case, and the names of the
// administrators file, which count only while a backend verifies names; a remote service cannot
// tell, so only the file speaks for its names.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "login/AdministratorRights.h"
#include "login/gpauth/IAuthService.h"
#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/TempFolder.h"

namespace vek::server {
namespace {
namespace administrator_rights_test {

using gpauth::AuthAccessLevelType;

// A backend that checks passwords elsewhere and can say nothing of an account without one.
class RemoteLike final : public gpauth::IAuthService {
 public:
  gpauth::AuthResult Authenticate(std::string_view, std::string_view) override { return {}; }
};

class AdministratorRightsTest : public ::testing::Test {
 protected:
  AdministratorRightsTest() {
    std::ofstream((folder_.path() / "admins.txt").string()) << "Carol\r\ndave \nERIN\n";
    for (const auto& [name, level] :
         std::vector<std::pair<std::string, AuthAccessLevelType>>{{"alice", AuthAccessLevelType::God},
                                                                  {"bob", AuthAccessLevelType::Administrator},
                                                                  {"mod", AuthAccessLevelType::Moderator},
                                                                  {"plain", AuthAccessLevelType::Regular}}) {
      EXPECT_EQ(accounts_->CreateAccount(name, "pw", level), std::nullopt) << name;
    }
  }

  std::string AdminsFile() const { return (folder_.path() / "admins.txt").string(); }

  test::TempFolder folder_;
  std::shared_ptr<gpauth::sqlite::SqlAuthService> accounts_ =
      std::make_shared<gpauth::sqlite::SqlAuthService>((folder_.path() / "accounts.sqlite").string());
  const std::vector<std::string> asked_ = {"ALICE", "bob", "mod", "plain", "carol", "dave", "Erin", "nobody"};
};

// Local accounts are read without a password: every name is known to hold the rights or not.
TEST_F(AdministratorRightsTest, LocalAccountsAndTheFileNameTheHolders) {
  const AdministratorRights::Among among = AdministratorRights(accounts_, AdminsFile()).RightsAmong(asked_);
  EXPECT_EQ(among.holders, (std::set<std::string>{"ALICE", "Erin", "bob", "carol"}));
  EXPECT_TRUE(among.unknown.empty());
}

// A remote service tells nothing of an account without its password: the file speaks for its
// names, and the rest are unknown; with no backend, nobody holds the rights and nobody is unknown.
TEST_F(AdministratorRightsTest, ARemoteServiceLeavesOnlyTheFileAndNoBackendNobody) {
  const AdministratorRights::Among remote =
      AdministratorRights(std::make_shared<RemoteLike>(), AdminsFile()).RightsAmong(asked_);
  EXPECT_EQ(remote.holders, (std::set<std::string>{"Erin", "carol"}));
  EXPECT_EQ(remote.unknown, (std::set<std::string>{"ALICE", "bob", "mod", "plain", "dave", "nobody"}));
  const AdministratorRights::Among none = AdministratorRights(nullptr, AdminsFile()).RightsAmong(asked_);
  EXPECT_TRUE(none.holders.empty());
  EXPECT_TRUE(none.unknown.empty());
}

// The one rule the sign-in grants by and the commands ask: the file, or a level of Administrator
// or more, while nothing known of the level grants nothing.
TEST(AdministratorRightsRule, TheFileOrALevelOfAdministratorOrMore) {
  struct Case {
    bool listed;
    std::optional<AuthAccessLevelType> level;
    bool holds;
  };
  for (const Case& c : std::vector<Case>{{false, std::nullopt, false},
                                         {false, AuthAccessLevelType::Invalid, false},
                                         {false, AuthAccessLevelType::Regular, false},
                                         {false, AuthAccessLevelType::Moderator, false},
                                         {false, AuthAccessLevelType::Administrator, true},
                                         {false, AuthAccessLevelType::God, true},
                                         {true, std::nullopt, true},
                                         {true, AuthAccessLevelType::Regular, true}}) {
    EXPECT_EQ(HoldsAdministratorRights(c.listed, c.level), c.holds)
        << c.listed << " " << static_cast<int>(c.level.value_or(AuthAccessLevelType::Invalid));
  }
}

}  // namespace administrator_rights_test
}  // namespace
}  // namespace vek::server

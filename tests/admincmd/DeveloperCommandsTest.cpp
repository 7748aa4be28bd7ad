// The reload commands over loopback: each writes its line, reloads off the I/O threads and
// answers the administrator once done; a failed reload keeps the old data and says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "admincmd/CommandTestServer.h"
#include "core/components/RoleInfoComponent.h"
#include "racing/LobbyService.h"
#include "support/WaitFor.h"
#include "wire/rivo/DualConnection.h"
#include "world/ResourceService.h"

namespace vek::test {
namespace {
namespace developer_commands_test {

using Lines = std::vector<std::string>;

class DeveloperCommands : public ::testing::Test {
 protected:
  // The reload's one reply, which comes once the reload is done.
  Lines Reload(const std::string& line) {
    ChatTestServer::Say(admin_, line);
    return {ReadChat(*admin_.tcp).text};
  }
  bool Logged(const std::string& line) {
    return WaitFor([&] { return server_.Chat().Log().Contains("[info] " + line); });
  }

  CommandTestServer server_;
  ChatTestServer::Client admin_ = server_.Chat().Connect("admin", PlayerComponents::Admin());
};

TEST_F(DeveloperCommands, ANewRaceFileIsFoundAfterReloadRaces) {
  EXPECT_EQ(server_.Lobbies().FindRace("fresh01"), nullptr);
  std::ofstream(server_.RaceFolder() / "fresh01.json") << RaceFileText("fresh01");
  EXPECT_EQ(Reload("/reload-races"), Lines{" ! Races reloaded"});
  EXPECT_TRUE(Logged("Administrator 'admin' requested ReloadRaces()"));
  EXPECT_NE(server_.Lobbies().FindRace("fresh01"), nullptr);

  // Without its folder the reload fails and the races stay.
  std::filesystem::remove_all(server_.RaceFolder());
  const Lines failed = Reload("/reload-races");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind(" ! Reload failed, the previous data stay in use: '", 0), 0u) << failed[0];
  EXPECT_NE(server_.Lobbies().FindRace("fresh01"), nullptr);
}

TEST_F(DeveloperCommands, EachReloadAnswersOnceDone) {
  const std::filesystem::path misc = server_.Folder() / "resources" / "misc";
  std::filesystem::create_directories(misc);
  std::ofstream(misc / "readme.txt") << "hello";
  struct Case {
    std::string line;
    std::string reply;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"/reload-resources", " ! Server resources reloaded", "ReloadResources()"},
      {"/reload-attrib-fingerprints", " ! Attrib fingerprints reloaded", "ReloadAttribFingerprints()"},
      {"/reload-restrictions", " ! Restriction configs reloaded", "ReloadRestrictionConfigs()"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Reload(c.line), Lines{c.reply}) << c.line;
    EXPECT_TRUE(Logged("Administrator 'admin' requested " + c.log)) << c.line;
  }
  EXPECT_EQ(server_.Resources().ListResources().size(), 1u);
}

TEST_F(DeveloperCommands, ReloadRolesRefreshesTheNamedPlayer) {
  auto bob = server_.Chat().Connect("bob");
  const auto connection = server_.Connection(bob);
  server_.Roles().AnswerGets(
      200,
      R"({"definition":{"role":"Supporter","fe_name":"VIP","show_fe_name":true,"color":[0.25,0.5,0.75,1]}})");
  EXPECT_EQ(Reload("/reload-roles BOB"), Lines{" ! Reloaded roles"});
  EXPECT_TRUE(Logged("Administrator 'admin' requested HandleReloadRoles('BOB')"));
  EXPECT_EQ(connection->GetComponent<server::components::RoleInfoComponent>()->role.role, "Supporter");

  // A roles service that fails leaves the role as it was.
  server_.Roles().AnswerGets(500, "");
  const Lines failed = Reload("/reload-roles bob");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_EQ(failed[0].rfind(" ! Reload failed, the previous data stay in use: '", 0), 0u) << failed[0];
  EXPECT_EQ(connection->GetComponent<server::components::RoleInfoComponent>()->role.role, "Supporter");

  EXPECT_EQ(Reload("/reload-roles nobody"),
            Lines{" ! The target player couldn't be found. Please check your spelling and try again."});
}

// A reload held up by its backend does not hold up the chat of others.
TEST_F(DeveloperCommands, ChatGoesOnWhileAReloadWaits) {
  auto bob = server_.Chat().Connect("bob");
  server_.Roles().HoldRequests();
  ChatTestServer::Say(admin_, "/reload-roles bob");
  ASSERT_TRUE(WaitFor([&] { return server_.Roles().Held() >= 1; }));
  EXPECT_EQ(server_.Answer(bob, "/num 3"), Lines{" ! value 3"});
  server_.Roles().Release();
  EXPECT_EQ(ReadChat(*admin_.tcp).text.rfind(" ! ", 0), 0u);
}

}  // namespace developer_commands_test
}  // namespace
}  // namespace vek::test

// Bans seen by players of the whole server over loopback: the administrators' ban lists (one chat line per
// record in table order, nothing for an empty list, the refusal for everyone else) and an online player's
// bans, whose address is matched by its hash as the sign-in matches it.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/PlayerService.h"
#include "core/Sha256Hex.h"
#include "login/BanService.h"
#include "server/ServerServices.h"
#include "support/ChatTestServer.h"
#include "support/ManualClock.h"

namespace vek::test {
namespace {
namespace ban_list_commands_test {

constexpr std::int64_t kNow = 1'700'000'000;

class BanListCommands : public ::testing::Test {
 protected:
  BanListCommands()
      : clock_(std::make_shared<ManualClock>(kNow * server::kTicksPerSecond)),
        server_({}, clock_),
        bans_(*server_.Whole().Services().bans) {}

  // The lines a command sends, up to the answer of a command sent after it: nothing else came.
  std::vector<std::string> Answer(ChatTestServer::Client& client, const std::string& line) {
    ChatTestServer::Say(client, line);
    ChatTestServer::Say(client, "/num 7");
    std::vector<std::string> lines;
    for (ReceivedChat chat = ReadChat(*client.tcp); chat.text != " ! value 7"; chat = ReadChat(*client.tcp)) {
      EXPECT_EQ(chat.sender_id, 0u);
      lines.push_back(chat.text);
    }
    return lines;
  }

  std::shared_ptr<ManualClock> clock_;
  ChatTestServer server_;
  server::BanService& bans_;
};

TEST_F(BanListCommands, ListsEveryRecordOrTheActiveOnes) {
  auto admin = server_.Connect("admin", PlayerComponents::Admin());
  EXPECT_EQ(Answer(admin, "/allbans"), std::vector<std::string>{});
  EXPECT_EQ(Answer(admin, "/banlist"), std::vector<std::string>{});

  bans_.AddBan(BanType::Username, "alice", "wallriding", true, 0, 0);
  bans_.AddBan(BanType::IPAddress, "a1b2", "it's 'quoted'", false, kNow - 10, kNow);
  bans_.AddBan(BanType::HWID, "c3d4", "ended", false, kNow - 10, kNow - 1);
  bans_.AddBan(BanType::ChatMute, "bob", "spam", true, 0, 0);
  const std::vector<std::string> all = {
      "BAN#1 (Username) => Banned 'alice' for 'wallriding' (permanent=true)",
      "BAN#2 (IPAddress) => Banned 'a1b2' for 'it's 'quoted'' (permanent=false)",
      "BAN#3 (HWID) => Banned 'c3d4' for 'ended' (permanent=false)",
      "BAN#4 (ChatMute) => Banned 'bob' for 'spam' (permanent=true)",
  };
  EXPECT_EQ(Answer(admin, "/allbans"), all);
  EXPECT_EQ(Answer(admin, "/banlist"), (std::vector<std::string>{all[0], all[1], all[3]}));

  // An expired mute stays in the full list with its flag cleared and leaves the active one.
  EXPECT_EQ(bans_.RemoveBans(BanType::ChatMute, "bob", server::BanRemovalMode::Expire, 0, 0), 1);
  clock_->Advance(std::chrono::seconds(1));
  EXPECT_EQ(Answer(admin, "/allbans")[3], "BAN#4 (ChatMute) => Banned 'bob' for 'spam' (permanent=false)");
  EXPECT_EQ(Answer(admin, "/banlist"), std::vector<std::string>{all[0]})
      << "the address ban ended a second ago";
}

TEST_F(BanListCommands, OthersAreRefusedWithoutSeeingARecord) {
  bans_.AddBan(BanType::Username, "alice", "wallriding", true, 0, 0);
  auto player = server_.Connect("player");
  const std::vector<std::string> refusal = {
      " ! You don't have permission to see the ban list. Please log into RCON and try again."};
  EXPECT_EQ(Answer(player, "/allbans"), refusal);
  EXPECT_EQ(Answer(player, "/banlist"), refusal);
}

TEST_F(BanListCommands, OnlinePlayersAddressBansMatchByTheAddressHash) {
  const server::PlayerService& players = *server_.Players();
  auto alice = server_.Connect("alice");
  const std::string address_hash = Sha256Hex("127.0.0.1");
  bans_.AddBan(BanType::IPAddress, address_hash, "address", false, kNow - 10, kNow + 10);
  bans_.AddBan(BanType::IPAddress, "127.0.0.1", "clear text never matches", true, 0, 0);
  bans_.AddBan(BanType::Username, "alice", "name", false, kNow - 10, kNow - 1);

  EXPECT_EQ(players.GetActiveBansOfPlayer("alice").size(), 1u);
  EXPECT_EQ(players.GetActiveBansOfPlayer("ALICE").size(), 1u)
      << "online players are found in any letter case";
  EXPECT_EQ(players.GetBansOfPlayer("alice").size(), 2u);
  EXPECT_TRUE(players.GetActiveBansOfPlayer("offline").empty()) << "no address to match";
}

}  // namespace ban_list_commands_test
}  // namespace
}  // namespace vek::test

// The career commands of administrators and the blacklist view, against a whole server and the
// fake career backend: argument checks, rights, awards, level changes and a stalled player.
#include <gtest/gtest.h>

#include <string>

#include "career/CareerCommandSteps.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace career_commands_test {

// The key under which a store player's data holds the progression document; a std::string so it
// can index that map and be erased from it.
const std::string kProgressionKey(career::kProgressionDataKey);

// Only the current and maximum bins vary; with Progression(12, 1) the blacklist view reads
// "Blacklist #12", "Races Won: 1/3", "Races Played: 2/6" and totals of 30 and 60.
std::string Progression(std::int32_t current, std::int32_t max) {
  return career::WriteProgressionDocument(
      server::CareerProgressionExtendedData{current, 1, 2, 3, 6, 30, 60, max});
}

// Seeds four players who skip the greeting: alice at bin 12 with bins still ahead, bob at bin 1,
// which is also his maximum, and nodoc with no document.
CareerServer::Prepare Players() {
  return [](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) {
      AddCommandPlayer(store, "admin");
      AddCommandPlayer(store, "alice").data[kProgressionKey] = Progression(12, 1);
      AddCommandPlayer(store, "bob").data[kProgressionKey] = Progression(1, 1);
      AddCommandPlayer(store, "nodoc");
    });
  };
}

struct LineCase {
  std::string name;
  std::string line;
  bool admin;
  // The whole chat line expected; its first three characters pick it out among the lines that
  // arrive.
  std::string reply;
};

class AwardLine : public testing::TestWithParam<LineCase> {};

TEST_P(AwardLine, IsAnsweredAndMovesNoMoney) {
  const auto c = GetParam();
  CareerServer server(Players());
  const auto player = JoinAs(server, "admin", c.admin);
  player.Type(c.line);
  EXPECT_EQ(AwaitLine(player, c.reply.substr(0, 3)), c.reply);
  // The barrier makes sure the server has handled the command before the journal is read, so a
  // late money call cannot slip past the check.
  Barrier(player, "done");
  EXPECT_TRUE(CallsTo(server.Career(), "/money/").empty());
}

// The amount must be a plain number below 2147483648: a sign, a word or a value past the signed
// 32-bit range is refused, and the bin must lie in 1 to 15.
INSTANTIATE_TEST_SUITE_P(
    Career, AwardLine,
    testing::Values(
        LineCase{"no_tokens", "/award", true, "Error parsing command /award: Missing argument [username]."},
        LineCase{"name_only", "/award alice", true,
                 "Error parsing command /award: Missing argument [amount]."},
        LineCase{"word", "/award alice ten", true,
                 "Invalid argument [amount]: bad lexical cast: source type value could not be interpreted as "
                 "target."},
        LineCase{"plus", "/award alice +25", true,
                 "Invalid argument [amount]: bad lexical cast: source type value could not be interpreted as "
                 "target."},
        LineCase{"minus", "/award alice -1", true,
                 "Invalid argument [amount]: bad lexical cast: source type value could not be interpreted as "
                 "target."},
        LineCase{"beyond_32_bits", "/award alice 4294967296", true,
                 "Invalid argument [amount]: bad lexical cast: source type value could not be interpreted as "
                 "target."},
        LineCase{"beyond_signed", "/award alice 2147483648", true,
                 "Invalid argument [amount]: bad lexical cast: source type value could not be interpreted as "
                 "target."},
        LineCase{"not_admin", "/award alice 100", false,
                 " ! You don't have permission to perform this action."},
        LineCase{"bin_zero", "/set-player-bin alice 0", true,
                 "Invalid argument [bin]: the bin must be a number from 1 to 15."},
        LineCase{"bin_sixteen", "/set-player-bin alice 16", true,
                 "Invalid argument [bin]: the bin must be a number from 1 to 15."},
        LineCase{"bin_not_admin", "/set-player-bin alice 3", false,
                 " ! You don't have permission to perform this action."}),
    [](const auto& info) { return info.param.name; });

// With the career off no career sign-in runs, so the client signs in without waiting for one; each
// command is unknown, and the reply names it without its arguments.
TEST(CareerCommands, DoNotExistWithoutTheCareer) {
  CareerServer server(
      [](server::CoreServerConfig& config, FakeCareerBackend&) { config.career.enabled = false; });
  auto client = server.Connect();
  testclient::SignIn(*client, "admin");
  const CommandPlayer player{std::move(client), 0};
  for (const std::string command : {"award", "pay", "shop", "bl", "role", "set-player-bin"}) {
    player.Type("/" + command + " alice 1000");
    EXPECT_EQ(AwaitLine(player, "Unknown command"), "Unknown command: /" + command);
  }
}

TEST(CareerCommands, AnAwardReachesTheOnlinePlayerTypedInOtherLetterCase) {
  CareerServer server(Players());
  const auto admin = JoinAs(server, "admin", true);
  const auto alice = JoinAs(server, "alice");
  // The name is typed in upper case with a surplus word; the reply echoes the typed name, while
  // the backend path and the log use the stored lowercase name.
  admin.Type("/award ALICE 2500 ignored");
  EXPECT_EQ(AwaitLine(admin, " ! Award"), " ! Awarding $2500 to 'ALICE'. Your action has been logged.");
  EXPECT_EQ(AwaitPacket<packets::career::ProfileDetails>(*alice.client).body.cash, 2500u);
  EXPECT_EQ(AwaitLine(alice, " ! You were"), " ! You were awarded $2500 by 'admin'!");
  const auto awards = CallsTo(server.Career(), "/money/award");
  ASSERT_EQ(awards.size(), 1u);
  EXPECT_EQ(awards[0].Segments().at(5), "alice");
  EXPECT_EQ(awards[0].QueryValues().find("amount")->second, "2500");
  EXPECT_TRUE(server.WaitForLogLine("Administrator 'admin' awarded $2500 to player 'alice'"));
}

TEST(CareerCommands, AnAwardWhoseRefreshFailsIsLoggedAsAwarded) {
  CareerServer server(Players());
  const auto admin = JoinAs(server, "admin", true);
  // Only the markers read that follows the award fails, so the money has moved and the log must
  // say awarded, not attempted.
  server.Career().Script("GET", "/players/{}/markers", {500, R"({"message":"markers down"})"});
  admin.Type("/award bob 10");
  EXPECT_TRUE(server.WaitForLogLine(
      "Administrator 'admin' awarded $10 to player 'bob', but the player's profile could not be refreshed"));
  EXPECT_EQ(server.Career().Snapshot().players.at("bob").cash, 10u);
  EXPECT_EQ(server.Log().find("attempted to award"), std::string::npos);
}

struct BlacklistCase {
  std::string player;
  std::string text;
};

class BlacklistView : public testing::TestWithParam<BlacklistCase> {};

TEST_P(BlacklistView, ShowsTheProgression) {
  const auto c = GetParam();
  CareerServer server(Players());
  const auto player = JoinAs(server, c.player);
  player.Type("/bl");
  const auto dialog = AwaitDialog(player, "Blacklist Info");
  EXPECT_EQ(std::string(dialog.description), c.text);
  EXPECT_EQ(Strings(dialog.buttons), std::vector<std::string>{"Close"});
}

INSTANTIATE_TEST_SUITE_P(
    Career, BlacklistView,
    testing::Values(
        BlacklistCase{
            "alice",
            " - You are currently at Blacklist #12 -\n\n    Total Races Won: 30\n    Total Races "
            "Played: 60\n\n  NEXT OBJECTIVE: Blacklist #11\n    Races Won: 1/3\n    Races Played: 2/6"},
        BlacklistCase{
            "bob",
            " - You are currently at Blacklist #1 -\n\n    Total Races Won: 30\n    Total Races "
            "Played: 60\n\n  There are no more Blacklist Levels to progress to.\n  You are officially "
            "the Hexwarden. Have fun."}),
    [](const auto& info) { return info.param.player; });

TEST(CareerCommands, BlacklistWithoutADocumentSaysSo) {
  CareerServer server(Players());
  // The sign-in stores a new player's document; it is gone again before the command.
  const auto player = JoinAs(server, "nodoc");
  // Erasing after the sign-in leaves the player online with no document for /bl to read.
  server.Career().Update(
      [](FakeCareerStore& store) { store.players.at("nodoc").data.erase(kProgressionKey); });
  player.Type("/bl");
  EXPECT_EQ(AwaitLine(player, " ! Failed"), " ! Failed to load Blacklist data: No such data");
}

TEST(CareerCommands, SetPlayerBinChangesOnlyTheLevel) {
  CareerServer server(Players());
  const auto admin = JoinAs(server, "admin", true);
  const auto alice = JoinAs(server, "alice");
  admin.Type("/set-player-bin Alice 4");
  // The reply echoes the typed 'Alice'; the log names the stored 'alice'.
  EXPECT_EQ(AwaitLine(admin, " ! Suc"), " ! Sucessfully changed race_bin of 'Alice' to 4");
  EXPECT_EQ(AwaitPacket<packets::career::ProfileDetails>(*alice.client).body.race_bin, 4u);
  // The seeded document with only current_bin changed: every other field must survive the rewrite.
  auto expected = server::CareerProgressionExtendedData{12, 1, 2, 3, 6, 30, 60, 1};
  expected.current_bin = 4;
  EXPECT_EQ(career::ReadProgressionDocument(
                server.Career().Snapshot().players.at("alice").data.at(kProgressionKey)),
            expected);
  EXPECT_TRUE(server.WaitForLogLine("Administrator 'admin' set race_bin to 4 for player 'alice'"));
}

TEST(CareerCommands, AStalledPlayerTypingBlHoldsNobodyElse) {
  CareerServer server(Players());
  const auto slow = JoinAs(server, "alice");
  const auto other = JoinAs(server, "bob");
  // The data reads made by the sign-in, so the wait below ends only once a read from /bl has
  // reached the held backend.
  const std::size_t read_by_sign_in = CallsTo(server.Career(), "/players/alice/data/").size();
  server.Career().HoldPlayer("alice");
  // Six commands queue up behind the held read.
  for (int i = 0; i < 6; ++i) slow.Type("/bl");
  ASSERT_TRUE(
      WaitFor([&] { return CallsTo(server.Career(), "/players/alice/data/").size() > read_by_sign_in; }));
  other.Type("/bl");
  EXPECT_EQ(AwaitDialog(other, "Blacklist Info").title, "Blacklist Info");
  // A chat line from bob reaching alice shows her connection still delivers while her career work
  // is held.
  other.Type("still moving");
  EXPECT_EQ(AwaitLine(slow, "still moving"), "still moving");
  // Releasing the hold lets the queued reads finish, and alice's dialog arrives.
  server.Career().ReleasePlayer("alice");
  EXPECT_EQ(AwaitDialog(slow, "Blacklist Info").title, "Blacklist Info");
}

}  // namespace career_commands_test
}  // namespace
}  // namespace vek::test

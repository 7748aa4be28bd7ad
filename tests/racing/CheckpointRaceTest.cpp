// Checkpoint races driven by vehicle states over UDP: taking checkpoints, the finish line and the
// leaderboard order of every race mode.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/RaceTestServer.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {
namespace checkpoint_race_test {

using Client = RaceTestServer::Client;
using server::GameLobbyPlayer;

// Finds the lobby entry whose uid is the client's id. Throwing makes the test fail with a message
// instead of dereferencing nothing.
std::shared_ptr<GameLobbyPlayer> MemberOf(const Client& client) {
  for (const auto& member : server::CurrentLobbyOf(*client.player)->GetPlayers()) {
    if (member->uid == client.id) return member;
  }
  throw std::runtime_error("no member");
}

struct ReachCase {
  const char* name;
  float distance;
  float radius;
  bool taken;
};

class CheckpointReach : public ::testing::TestWithParam<ReachCase> {};

// The cases show a fixed reach: 29.9 is taken and 30.0 is not, whatever radius the track sets,
// whether it is 5, 10 or 500.
TEST_P(CheckpointReach, OnlyACarNearerThanThirtyTakesTheCheckpoint) {
  const ReachCase& c = GetParam();
  // A far second checkpoint keeps the race from finishing when the first one is taken.
  RaceTestServer server({{.id = "reach", .checkpoints = {{100, 50, 20}, {900, 0, 0}}, .radius = c.radius}});
  Client alice = server.Connect("alice");
  server.Join(alice, "reach");
  server.StartRace({&alice});
  // The offset is along x only, so the distance to the checkpoint is exactly c.distance.
  RaceTestServer::DriveTo(alice, {100 + c.distance, 50, 20});
  server.Pass();
  EXPECT_EQ(MemberOf(alice)->next_checkpoint, c.taken ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, CheckpointReach,
                         ::testing::Values(ReachCase{"at29_9", 29.9f, 10, true},
                                           ReachCase{"at30", 30.0f, 10, false},
                                           ReachCase{"at29_9radius5", 29.9f, 5, true},
                                           ReachCase{"at30radius500", 30.0f, 500, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CheckpointRace, TwoCloseCheckpointsAreTakenInTwoPasses) {
  RaceTestServer server({{.id = "close", .checkpoints = {{1000, 0, 0}, {1010, 0, 0}, {5000, 0, 0}}}});
  Client alice = server.Connect("alice");
  server.Join(alice, "close");
  server.StartRace({&alice});
  // 1005 is 5 from both the first and the second checkpoint, yet each pass advances at most one,
  // so two passes are needed.
  RaceTestServer::DriveTo(alice, {1005, 0, 0});
  server.Pass();
  EXPECT_EQ(MemberOf(alice)->next_checkpoint, 1u);
  server.Pass();
  EXPECT_EQ(MemberOf(alice)->next_checkpoint, 2u);
}

struct FinishCase {
  const char* type;
  const char* line;
};

class SprintFinish : public ::testing::TestWithParam<FinishCase> {};

TEST_P(SprintFinish, TheWinnerLineCarriesPlaceAndTime) {
  const FinishCase& c = GetParam();
  RaceTestServer server({{.id = "sprint", .type = c.type, .checkpoints = {{500, 0, 0}}}});
  Client alice = server.Connect("alice");
  server.Join(alice, "sprint");
  server.StartRace({&alice});
  // The clock unit is 100 ns: 834,560,000 × 100 ns = 83.456 s, which is 1:23.456.
  server.AdvanceClock(834'560'000);  // 83.456 s
  RaceTestServer::DriveTo(alice, {500, 0, 0});
  server.Pass();
  EXPECT_EQ(NextChatLine(*alice.tcp), c.line);
  EXPECT_TRUE(server.Log().Contains("[info] [lobby/1/sprint/checkpoint] Race starting"));
  EXPECT_TRUE(
      server.Log().Contains("[info] [lobby/1/sprint/checkpoint] Player 'alice' finished 1/1 place in event"));
  EXPECT_TRUE(MemberOf(alice)->finished);
}

// Challenge shows 1:23.45, so hundredths are cut, not rounded. P2P shows the same finish as
// 1:20.45, three seconds less.
INSTANTIATE_TEST_SUITE_P(
    Cases, SprintFinish,
    ::testing::Values(FinishCase{"P2P", "[WINNER] alice won the race! Place: 1 Time: 1:20.45 "},
                      FinishCase{"Challenge", "[WINNER] alice won the race! Place: 1 Time: 1:23.45 "}),
    [](const auto& info) { return std::string(info.param.type); });

struct OrderCase {
  const char* name;
  const char* type;
  std::function<void(GameLobbyPlayer& a, GameLobbyPlayer& b)> set;
  lm::Vec3 a_at;
  lm::Vec3 b_at;
  bool a_first;
};

class LeaderboardOrder : public ::testing::TestWithParam<OrderCase> {};

// Member state is set by hand after driving and before the pass, and the first entry of the
// leaderboard that alice receives must be the expected leader.
TEST_P(LeaderboardOrder, PutsTheRacerAheadFirst) {
  const OrderCase& c = GetParam();
  RaceTestServer server(
      {{.id = "order", .type = c.type, .checkpoints = {{1000, 0, 0}, {2000, 0, 0}, {3000, 0, 0}}}});
  Client a = server.Connect("alice");
  Client b = server.Connect("bob");
  server.Join(a, "order");
  server.Join(b, "order");
  server.StartRace({&a, &b});
  RaceTestServer::DriveTo(a, c.a_at);
  RaceTestServer::DriveTo(b, c.b_at);
  // Every position below is more than 30 from the next checkpoint, so the pass takes none and the
  // hand-set state decides the order.
  c.set(*MemberOf(a), *MemberOf(b));
  server.Pass();
  // Only alice's connection is read, and the board must list both racers.
  const auto board =
      NextOfType(*a.tcp, PacketType::RaceLeaderboardUpdate).Decode<packets::racing::RaceLeaderboardUpdate>();
  ASSERT_EQ(board.entries.size(), 2u);
  EXPECT_EQ(board.entries[0].uid, c.a_first ? a.id : b.id);
  EXPECT_FALSE(board.entries[0].busted);
}

INSTANTIATE_TEST_SUITE_P(Cases, LeaderboardOrder,
                         ::testing::Values(OrderCase{"FinishedFirst",
                                                     "P2P",
                                                     [](GameLobbyPlayer& a, GameLobbyPlayer& b) {
                                                       // bob has finished, so he leads even though alice is
                                                       // about 502 from her next checkpoint.
                                                       a.next_checkpoint = 2;
                                                       b.next_checkpoint = 3;
                                                       b.finished = true;
                                                     },
                                                     {2950, 500, 0},
                                                     {3000, 900, 0},
                                                     false},
                                           OrderCase{"HigherCheckpointFirst",
                                                     "P2P",
                                                     [](GameLobbyPlayer& a, GameLobbyPlayer&) {
                                                       // alice is about 510 from checkpoint 1, and bob is
                                                       // 100 from checkpoint 0; the higher checkpoint wins
                                                       // over the shorter distance.
                                                       a.next_checkpoint = 1;
                                                     },
                                                     {1900, 500, 0},
                                                     {1000, 100, 0},
                                                     true},
                                           OrderCase{"NearerFirst",
                                                     "P2P",
                                                     [](GameLobbyPlayer&, GameLobbyPlayer&) {},
                                                     {1000, 100, 0},
                                                     {1000, 50, 0},
                                                     false},
                                           OrderCase{"MoreLapsFirst",
                                                     "Circuit",
                                                     [](GameLobbyPlayer& a, GameLobbyPlayer& b) {
                                                       // alice's extra lap beats bob's later checkpoint and
                                                       // shorter distance (100 against 900).
                                                       a.laps = 2;
                                                       b.laps = 1;
                                                       b.next_checkpoint = 2;
                                                     },
                                                     {1000, 900, 0},
                                                     {3000, 100, 0},
                                                     true},
                                           OrderCase{"MorePointsFirst",
                                                     "SpeedTrap",
                                                     [](GameLobbyPlayer& a, GameLobbyPlayer& b) {
                                                       // In SpeedTrap, points rank first even against bob's
                                                       // later checkpoint and shorter distance.
                                                       a.points = 10;
                                                       b.points = 5;
                                                       b.next_checkpoint = 2;
                                                     },
                                                     {1000, 900, 0},
                                                     {3000, 100, 0},
                                                     true},
                                           OrderCase{"RacersBeforeCops",
                                                     "Tollbooth",
                                                     [](GameLobbyPlayer& a, GameLobbyPlayer& b) {
                                                       // alice has more laps and is nearer (100 against
                                                       // 900), but as a cop she still ranks behind the
                                                       // racer bob.
                                                       a.laps = 2;
                                                       a.SetFlag("pursuit_ko_is_cop", true);
                                                       b.SetFlag("pursuit_ko_is_cop", false);
                                                     },
                                                     {1000, 100, 0},
                                                     {1000, 900, 0},
                                                     false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace checkpoint_race_test
}  // namespace
}  // namespace vek::test

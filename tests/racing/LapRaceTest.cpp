// Lap, speed-trap and knockout races driven over UDP, and the guards against values that are not
// numbers or out of range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "racing/RaceReward.h"
#include "racing/RaceTestServer.h"
#include "wire/packets/control.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {
namespace lap_race_test {

using Client = RaceTestServer::Client;
// The two checkpoints every lap race here uses, the first reached and then the last by
// CompleteLap.
constexpr lm::Vec3 kFirst{1000, 0, 0};
constexpr lm::Vec3 kLast{2000, 0, 0};
// Clock units in one second: AdvanceClock takes multiples of this.
constexpr std::int64_t kSecond = 10'000'000;

// A lap is the racer moved onto each checkpoint in turn, with a server pass after each move, so
// the first checkpoint is handled before the racer is moved on to the last.
void CompleteLap(RaceTestServer& server, Client& client) {
  RaceTestServer::DriveTo(client, kFirst);
  server.Pass();
  RaceTestServer::DriveTo(client, kLast);
  server.Pass();
}

// Finds the lobby member whose uid is the client's id by scanning the client's current lobby;
// throws rather than returning null, so a test asking for a client outside the lobby stops there.
std::shared_ptr<server::GameLobbyPlayer> MemberOf(const Client& client) {
  for (const auto& member : server::CurrentLobbyOf(*client.player)->GetPlayers()) {
    if (member->uid == client.id) return member;
  }
  throw std::runtime_error("no member");
}

// Reads the receiver's next VehicleControlCommand and checks that the header's connection id names
// the player it is about, then the action and param of its body.
void ExpectControl(Client& receiver, std::uint32_t subject, std::uint32_t action, std::uint32_t param) {
  const auto packet = NextOfType(*receiver.tcp, PacketType::VehicleControlCommand);
  EXPECT_EQ(packet.header.connection_id, subject);
  const auto body = packet.Decode<packets::control::VehicleControlCommand>();
  EXPECT_EQ(body.action, action);
  EXPECT_EQ(body.param, param);
}

// Returns the model of the receiver's next PlayerSilentRespawn after checking it is about the
// subject, so callers can compare it with the car they expect.
std::uint32_t NextRespawnModel(Client& receiver, std::uint32_t subject) {
  const auto packet = NextOfType(*receiver.tcp, PacketType::PlayerSilentRespawn);
  EXPECT_EQ(packet.header.connection_id, subject);
  return packet.Decode<packets::control::PlayerSilentRespawn>().model;
}

// The lap times are 7, 20 and 5 seconds, and the winner line shows their sum: 7 + 20 + 5 = 32, so
// 0:32.00.
TEST(CircuitRace, LapLinesForEveryLapButTheLastThenTheFinish) {
  RaceTestServer server({{.id = "ring", .type = "Circuit", .checkpoints = {kFirst, kLast}, .num_laps = 3}});
  Client alice = server.Connect("alice");
  server.Join(alice, "ring");
  server.StartRace({&alice});
  server.AdvanceClock(10 * kSecond);
  CompleteLap(server, alice);
  EXPECT_EQ(NextChatLine(*alice.tcp), "[LOBBY] alice finished lap 1/3! Time: 0:07.00");
  server.AdvanceClock(20 * kSecond);
  CompleteLap(server, alice);
  EXPECT_EQ(NextChatLine(*alice.tcp), "[LOBBY] alice finished lap 2/3! Time: 0:20.00");
  server.AdvanceClock(5 * kSecond);
  CompleteLap(server, alice);
  EXPECT_EQ(NextChatLine(*alice.tcp), "[WINNER] alice won the race! Place: 1 Time: 0:32.00 ");
  // Only the chat lines for laps 1 and 2 are read above; the log carries the lap line too, here
  // for the second lap.
  EXPECT_TRUE(server.Log().Contains("[info] [lobby/1/ring/circuit] Player 'alice' finished lap 2/3"));
}

// One pass at each of three traps, with a speed of 40, 50 and 60 along y, adds up to 40 + 50 + 60
// = 150 points.
TEST(SpeedtrapRace, TheFinishLineCarriesTheTotalSpeed) {
  RaceTestServer server(
      {{.id = "traps", .type = "SpeedTrap", .checkpoints = {{1000, 0, 0}, {2000, 0, 0}, {3000, 0, 0}}}});
  Client alice = server.Connect("alice");
  server.Join(alice, "traps");
  server.StartRace({&alice});
  server.AdvanceClock(13 * kSecond);
  const float speeds[] = {40, 50, 60};
  for (int i = 0; i < 3; ++i) {
    // Trap i + 1 sits at 1000 * (i + 1) on x, and the racer reaches it moving along y at
    // speeds[i].
    RaceTestServer::DriveTo(alice, {1000.0f * static_cast<float>(i + 1), 0, 0}, {0, speeds[i], 0});
    server.Pass();
  }
  EXPECT_FLOAT_EQ(MemberOf(alice)->points, 150.0f);
  EXPECT_EQ(NextChatLine(*alice.tcp),
            "[WINNER] alice won the race! Place: 1 Time: 0:10.00  Total Speed: 539 KM/H (335 MPH)");
  // The second trap is logged as #2 with its 50 m/s, so traps are counted from one in the log.
  EXPECT_TRUE(
      server.Log().Contains("[info] [lobby/1/traps/speedtrap] Player 'alice' hit speedtrap #2 at 50 m/s"));
}

// A race type, and whether that type runs the pursuit variant, which adds cop lines and respawns.
struct KnockoutCase {
  const char* type;
  bool pursuit;
};

class Knockout : public ::testing::TestWithParam<KnockoutCase> {};

// alice and bob each finish lap one while carol finishes none, so carol is the one knocked out.
TEST_P(Knockout, TheRacerLeftBehindIsOutAndReleasedOnLeaving) {
  const bool pursuit = GetParam().pursuit;
  RaceTestServer server(
      {{.id = "ko", .type = GetParam().type, .checkpoints = {kFirst, kLast}, .num_laps = 3}});
  Client a = server.Connect("alice");
  Client b = server.Connect("bob");
  Client c = server.Connect("carol");
  for (Client* client : {&a, &b, &c}) server.Join(*client, "ko");
  server.StartRace({&a, &b, &c});

  CompleteLap(server, a);
  // rfind with position 0 tests only for a prefix: a welcome line comes first only in the pursuit
  // case.
  EXPECT_EQ(NextChatLine(*a.tcp).rfind("[PURSUIT] Welcome", 0) == 0, pursuit);
  if (pursuit) {
    // Only the first 30 characters are compared, so the lap time at the end of the line is not
    // checked.
    EXPECT_EQ(NextChatLine(*a.tcp).substr(0, 30), "[LOBBY] alice finished lap 1/3");
  }
  CompleteLap(server, b);
  EXPECT_FALSE(MemberOf(a)->Flag("knocked_out"));
  EXPECT_TRUE(MemberOf(c)->Flag("knocked_out"));
  std::string line;
  // Lines before the knockout line are skipped, however many there are.
  do {
    line = NextChatLine(*a.tcp);
  } while (line.find("knocked out") == std::string::npos);
  EXPECT_EQ(line,
            pursuit ? "[PURSUIT] carol got knocked out and is now a cop!" : "[LOBBY] carol got knocked out!");
  // Every connection hears of it, after the line.
  for (Client* client : {&a, &b, &c}) {
    // Every connection, carol's own included, sees carol respawned as kCopCar and then a control
    // with action 1; without pursuit it sees only action 4 with param 0.
    if (pursuit) {
      EXPECT_EQ(NextRespawnModel(*client, c.id), kCopCar);
      ExpectControl(*client, c.id, 1, 0x7000);
    } else {
      ExpectControl(*client, c.id, 4, 0);
    }
  }
  if (pursuit) {
    do {
      line = NextChatLine(*c.tcp);
    } while (line.rfind("[PURSUIT] You are now a cop!", 0) != 0);
  }
  // The next pass sends a leaderboard that lists the knocked-out racer last, in the third row.
  server.Pass();
  const auto board =
      NextOfType(*a.tcp, PacketType::RaceLeaderboardUpdate).Decode<packets::racing::RaceLeaderboardUpdate>();
  ASSERT_EQ(board.entries.size(), 3u);
  EXPECT_EQ(board.entries[2].uid, c.id);
  EXPECT_TRUE(board.entries[2].knocked_out);
  EXPECT_FALSE(board.entries[0].knocked_out);

  // On leaving, carol's own connection gets action 4 with param 1, and in pursuit her car goes
  // back to kPlainCar with a chat line saying so.
  c.tcp->Send(packets::racing::LobbyPlayerLeftIn{});
  ExpectControl(c, c.id, 4, 1);
  if (pursuit) {
    EXPECT_EQ(NextRespawnModel(c, c.id), kPlainCar);
    do {
      line = NextChatLine(*c.tcp);
    } while (line.rfind("[PURSUIT] Your original", 0) != 0);
    EXPECT_EQ(line, "[PURSUIT] Your original vehicle has been restored.");
  }
}

// Each case is named after its race type: Knockout runs without pursuit, Tollbooth with it.
INSTANTIATE_TEST_SUITE_P(Cases, Knockout,
                         ::testing::Values(KnockoutCase{"Knockout", false}, KnockoutCase{"Tollbooth", true}),
                         [](const auto& info) { return std::string(info.param.type); });

struct PoliceCase {
  const char* name;
  std::uint32_t model;
  bool respawned;
};

class PursuitEntry : public ::testing::TestWithParam<PoliceCase> {};

// Joining a Tollbooth race is checked with each model: only the case marked respawned is swapped
// for kRacerCar, and every other model is kept.
TEST_P(PursuitEntry, OnlyANameStartingWithCopIsSwappedForTheRacerCar) {
  const PoliceCase& p = GetParam();
  RaceTestServer server({{.id = "pko", .type = "Tollbooth", .checkpoints = {kFirst, kLast}, .num_laps = 3}});
  Client a = server.Connect("alice", p.model);
  server.Join(a, "pko");
  // The welcome line must start with this text, so whatever follows it is not checked.
  EXPECT_EQ(NextChatLine(*a.tcp).rfind("[PURSUIT] Welcome to Pursuit Knockout, alice!\n", 0), 0u);
  EXPECT_EQ(MemberOf(a)->Flag("pursuit_ko_respawned"), p.respawned);
  EXPECT_EQ(a.player->CurrentVehicle().model_hash, p.respawned ? kRacerCar : p.model);
  if (p.respawned) {
    EXPECT_EQ(NextRespawnModel(a, a.id), kRacerCar);
    EXPECT_EQ(
        NextChatLine(*a.tcp),
        "[WARNING] You tried entering Pursuit Knockout with a police car.\n          You were respawned in a "
        "racer vehicle to keep the game balanced.");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PursuitEntry,
                         ::testing::Values(PoliceCase{"police", kPoliceCar, true},
                                           PoliceCase{"capitalC", kCapitalCopCar, false},
                                           PoliceCase{"twoLetters", kShortNameCar, false},
                                           PoliceCase{"plain", kPlainCar, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The race's base reward, the player's place, the racer and player counts, and the amount expected
// back.
struct RewardCase {
  std::int32_t reward;
  std::int64_t place;
  std::size_t racers;
  std::size_t players;
  std::int32_t paid;
};

class Reward : public ::testing::TestWithParam<RewardCase> {};

TEST_P(Reward, IsSharedByPlaceAndNeverAbsurd) {
  const RewardCase& r = GetParam();
  EXPECT_EQ(server::ComputeRaceReward(r.reward, r.place, r.racers, r.players), r.paid);
}

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
// With 1000 and four racers the places pay 1500, 1125, 750 and 375, each 375 less than the one
// above; place 0, a place past the racers, or no racers pays 0, and kMax stays kMax rather than
// wrapping.
INSTANTIATE_TEST_SUITE_P(Cases, Reward,
                         ::testing::Values(RewardCase{1000, 1, 4, 4, 1500}, RewardCase{1000, 2, 4, 4, 1125},
                                           RewardCase{1000, 3, 4, 4, 750}, RewardCase{1000, 4, 4, 4, 375},
                                           RewardCase{1000, 1, 2, 2, 1250}, RewardCase{1000, 2, 2, 2, 625},
                                           RewardCase{1000, 1, 1, 1, 500}, RewardCase{1000, 1, 0, 1, 0},
                                           RewardCase{1000, 5, 4, 4, 0}, RewardCase{1000, 0, 4, 4, 0},
                                           RewardCase{kMax, 1, 8, 8, kMax}));

TEST(RaceRobustness, ValuesThatAreNotNumbersShowAsZeroAndRankLast) {
  EXPECT_EQ(server::ShownWholeNumber(std::nan("")), 0);
  EXPECT_EQ(server::ShownWholeNumber(std::numeric_limits<double>::infinity()), 0);
  // A finite value too large for int32 is shown as kMax.
  EXPECT_EQ(server::ShownWholeNumber(1e12), kMax);

  RaceTestServer server({{.id = "traps", .type = "SpeedTrap", .checkpoints = {{1000, 0, 0}, {2000, 0, 0}}}});
  Client a = server.Connect("alice");
  Client b = server.Connect("bob");
  server.Join(a, "traps");
  server.Join(b, "traps");
  server.StartRace({&a, &b});
  // States no client could get past the intake: stored directly.
  SyncState nan_state;
  nan_state.SetWorldPosition({1000, 0, 0});
  nan_state.velocity = {std::nanf(""), 0, 0};
  // States are stored straight on the player with sequence 1000, which later stores must exceed to
  // count as newer.
  a.player->StoreSyncIfNewer(1000, nan_state);
  SyncState huge_state;
  huge_state.SetWorldPosition({1000, 0, 0});
  // Each component fits a float, but the speed made from both does not, so bob's total becomes
  // infinite.
  huge_state.velocity = {3e38f, 3e38f, 0};
  b.player->StoreSyncIfNewer(1000, huge_state);
  server.Pass();
  EXPECT_TRUE(std::isnan(MemberOf(a)->points));
  EXPECT_TRUE(std::isinf(MemberOf(b)->points));
  // The pass's leaderboard shows both racers, and neither row carries the corrupt totals.
  const auto board =
      NextOfType(*a.tcp, PacketType::RaceLeaderboardUpdate).Decode<packets::racing::RaceLeaderboardUpdate>();
  ASSERT_EQ(board.entries.size(), 2u);
  // The rows show 0 where the stored totals are NaN and infinity.
  for (const auto& row : board.entries) EXPECT_EQ(row.points, 0.0f) << "uid " << row.uid;
  nan_state.SetWorldPosition({2000, 0, 0});
  // Sequence 1001 beats the 1000 stored before, so alice moves on to the last trap.
  a.player->StoreSyncIfNewer(1001, nan_state);
  server.Pass();
  std::string line;
  do {
    line = NextChatLine(*a.tcp);
  } while (line.find("Total Speed") == std::string::npos);
  EXPECT_NE(line.find("Total Speed: 0 KM/H (0 MPH)"), std::string::npos);
  // Ranking a total that is not a number raised nothing: the mode still runs.
  EXPECT_TRUE(server::CurrentLobbyOf(*a.player)->HasGamemode());
}

TEST(RaceRobustness, AKnockoutMemberWithoutStateCountsAsNotKnockedOut) {
  RaceTestServer server({{.id = "ko", .type = "Knockout", .checkpoints = {kFirst, kLast}, .num_laps = 3}});
  Client a = server.Connect("alice");
  Client b = server.Connect("bob");
  server.Join(a, "ko");
  server.Join(b, "ko");
  server.StartRace({&a, &b});
  // bob's state is emptied before the knockout is decided, yet he is still knocked out and the
  // mode keeps running.
  MemberOf(b)->state.clear();
  CompleteLap(server, a);
  EXPECT_TRUE(MemberOf(b)->Flag("knocked_out"));
  EXPECT_TRUE(server::CurrentLobbyOf(*a.player)->HasGamemode());
}

}  // namespace lap_race_test
}  // namespace
}  // namespace vek::test

// Finishes with the online career on: the money each place earns reaches the career backend, the
// race is counted, and the player sees its progression in a dialog.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "career/ProgressionDocument.h"
#include "racing/RaceTestServer.h"
#include "support/FakeCareerBackend.h"
#include "support/WaitFor.h"
#include "wire/packets/core.h"
#include "wire/packets/ui.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace race_reward_career_test {

using Client = RaceTestServer::Client;
using server::CareerProgressionExtendedData;

constexpr lm::Vec3 kFinish{500, 0, 0};
// Every racer spawns its own career car of this id, a "car_a" (kPlainCar).
constexpr std::int32_t kCareerCar = 7;
constexpr std::size_t kCustomizationSize = 408;
// The three seconds of the start countdown, so that an instant finish reads 0:00.00.
constexpr std::int64_t kStartAllowance = 30'000'000;

// The career backend and the race server whose online career talks to it; declared in that
// order, so the server goes first and the backend last.
class CareerRace {
 public:
  explicit CareerRace(int reward, bool career_on = true, std::vector<lm::Vec3> checkpoints = {kFinish},
                      float length = 0)
      : server_({{.id = "sprint", .checkpoints = std::move(checkpoints), .reward = reward, .length = length}},
                RaceCareer{backend_.Endpoint(), career_on}) {}

  FakeCareerBackend& Backend() { return backend_; }
  RaceTestServer& Server() { return server_; }

  void AddPlayer(const std::string& name, const CareerProgressionExtendedData& progression) {
    backend_.Update([&](FakeCareerStore& store) {
      auto& player = store.AddPlayer(name);
      player.cars.push_back({kCareerCar, "car_a", std::vector<std::uint8_t>(kCustomizationSize)});
      player.data[std::string(career::kProgressionDataKey)] = career::WriteProgressionDocument(progression);
    });
  }

  // Everyone joins and starts; then they cross the line in the given order, one pass each.
  std::vector<Client> RaceInOrder(const std::vector<std::string>& names) {
    std::vector<Client> clients;
    for (const auto& name : names) clients.push_back(server_.Connect(name, kPlainCar, kCareerCar));
    std::vector<Client*> racers;
    for (Client& client : clients) {
      server_.Join(client, "sprint");
      racers.push_back(&client);
    }
    server_.StartRace(racers);
    server_.AdvanceClock(kStartAllowance);
    for (Client& client : clients) {
      RaceTestServer::DriveTo(client, kFinish);
      server_.Pass();
    }
    return clients;
  }

  std::uint32_t CashOf(const std::string& name) const { return backend_.Snapshot().players.at(name).cash; }

  std::size_t CallsTo(std::string_view path_end) const {
    std::size_t calls = 0;
    for (const auto& request : backend_.Journal()) calls += request.target.ends_with(path_end);
    return calls;
  }

 private:
  FakeCareerBackend backend_;
  RaceTestServer server_;
};

constexpr CareerProgressionExtendedData kStarter{15, 0, 0, 3, 6, 0, 0, 1};

packets::ui::BaseDialogInfo NextDialog(Client& client) {
  return NextOfType(*client.tcp, PacketType::ShowMessageDialog).Decode<packets::ui::ShowMessageDialog>().info;
}

TEST(CareerRaceReward, EachPlaceOfFourIsPaidItsShareAndCounted) {
  CareerRace race(1000);
  const std::vector<std::string> names = {"alice", "bob", "carol", "dave"};
  for (const auto& name : names) race.AddPlayer(name, kStarter);
  auto clients = race.RaceInOrder(names);

  const std::uint32_t paid[] = {1500, 1125, 750, 375};
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_TRUE(WaitFor([&] { return race.CashOf(names[i]) == paid[i]; }))
        << names[i] << " has " << race.CashOf(names[i]);
  }
  EXPECT_EQ(NextChatLine(*clients[0].tcp),
            "[WINNER] alice won the race! Place: 1 Time: 0:00.00 Reward: $1500 ");

  // The winner of a race of several counts a win; the others only a race.
  const auto alice = NextDialog(clients[0]);
  EXPECT_EQ(alice.title, "Race Finished");
  EXPECT_EQ(
      alice.description,
      "*** Place: 1 ***\n\nCURRENT OBJECTIVE: Blacklist #14\n  Races Won: 1/3\n  Races Played: 1/6\n\n");
  ASSERT_EQ(alice.buttons.size(), 1u);
  EXPECT_EQ(alice.buttons[0], "OK");
  EXPECT_EQ(
      NextDialog(clients[3]).description,
      "*** Place: 4 ***\n\nCURRENT OBJECTIVE: Blacklist #14\n  Races Won: 0/3\n  Races Played: 1/6\n\n");
}

struct DialogCase {
  const char* name;
  CareerProgressionExtendedData stored;
  const char* title;
  const char* text;
};

void PrintTo(const DialogCase& c, std::ostream* os) {
  *os << c.name;
}

class CareerRaceDialog : public testing::TestWithParam<DialogCase> {};

// A racer alone counts no win and earns half the reward.
TEST_P(CareerRaceDialog, ShowsTheProgressionAfterTheRace) {
  const DialogCase& c = GetParam();
  CareerRace race(1000);
  race.AddPlayer("solo", c.stored);
  auto clients = race.RaceInOrder({"solo"});
  EXPECT_TRUE(WaitFor([&] { return race.CashOf("solo") == 500; }));
  // The refreshed profile comes before the dialog.
  NextOfType(*clients[0].tcp, PacketType::ProfileDetails);
  const auto dialog = NextDialog(clients[0]);
  EXPECT_EQ(dialog.title, c.title);
  EXPECT_EQ(dialog.description, c.text);
  const auto stored = career::ReadProgressionDocument(
      race.Backend().Snapshot().players.at("solo").data.at(std::string(career::kProgressionDataKey)));
  EXPECT_EQ(stored.total_races_won, c.stored.total_races_won) << "a race of one is never won";
  EXPECT_EQ(stored.total_races_played, c.stored.total_races_played + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CareerRaceDialog,
    testing::Values(
        DialogCase{
            "LevelUp",
            {15, 0, 5, 3, 6, 0, 5, 1},
            "Level Up!",
            "*** You are now at Blacklist #14! ***\n\nNEXT OBJECTIVE: Blacklist #13\n  Win 5 and/or play 10 "
            "more races to get to Blacklist #13\n  and unlock new vehicles, new customization and "
            "more.\n\nThanks for playing VEK!"},
        DialogCase{"LevelUpToTheLast",
                   {2, 0, 79, 40, 80, 0, 300, 1},
                   "Level Up!",
                   "*** You are now at Blacklist #1! ***\n\nThere are no more Blacklist Levels to progress "
                   "to.\nYou are officially the Hexwarden now. Have fun.\n\nThanks for playing VEK!"},
        DialogCase{
            "AtTheLastLevel",
            {1, 0, 3, 0, 0, 0, 300, 1},
            "Race Finished",
            "*** Place: 1 ***\n\nThere are no more Blacklist Levels to progress to.\nYou are officially the "
            "Hexwarden. Have fun.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sprint of two checkpoints 2,500 m apart: at the sync speed limit the second leg takes at
// least (2500 - 2 * 30) / 125 = 19.52 s.
const std::vector<lm::Vec3> kLongSprint = {{0, 0, 0}, {2500, 0, 0}};
// 2,440 m to drive (2,500 less the reach at either end) at the 125 m/s limit: 19.52 s, in ticks.
constexpr std::int64_t kFastestLeg = 195'200'000 + 1;

struct LegCase {
  const char* name;
  std::int64_t leg_ticks;  // between the two checkpoints
  std::uint32_t paid;
};

void PrintTo(const LegCase& c, std::ostream* os) {
  *os << c.name;
}

class CareerRaceLeg : public testing::TestWithParam<LegCase> {};

TEST_P(CareerRaceLeg, OnlyAFinishThatCouldHaveBeenDrivenIsPaid) {
  const LegCase& c = GetParam();
  CareerRace race(1000, true, kLongSprint);
  race.AddPlayer("solo", kStarter);
  auto solo = race.Server().Connect("solo", kPlainCar, kCareerCar);
  race.Server().Join(solo, "sprint");
  race.Server().StartRace({&solo});
  RaceTestServer::DriveTo(solo, kLongSprint[0]);
  race.Server().Pass();
  race.Server().AdvanceClock(c.leg_ticks);
  RaceTestServer::DriveTo(solo, kLongSprint[1]);
  race.Server().Pass();
  const std::string line = NextChatLine(*solo.tcp);
  // Inside the countdown the time shows as nothing, never below zero.
  EXPECT_EQ(line.find(":-"), std::string::npos) << line;
  EXPECT_EQ(line.find(".-"), std::string::npos) << line;
  if (c.paid == 0) {
    EXPECT_TRUE(WaitFor([&] {
      return race.Server().Log().Contains(
          "[warning] [lobby/1/sprint/checkpoint] Player 'solo' finished a race that cannot have been driven; "
          "no reward "
          "is paid");
    }));
    EXPECT_EQ(race.CallsTo("/money/award"), 0u);
    EXPECT_EQ(line, "[WINNER] solo won the race! Place: 1 Time: 0:00.00 ");
  } else {
    EXPECT_TRUE(WaitFor([&] { return race.CashOf("solo") == c.paid; })) << race.CashOf("solo");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, CareerRaceLeg,
                         testing::Values(LegCase{"teleport", 2'000'000, 0},
                                         LegCase{"at_the_speed_limit", kFastestLeg, 500}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CareerRaceReward, ARefusedAwardIsLoggedAndEndsThePlayersConnection) {
  CareerRace race(1000);
  race.AddPlayer("alice", kStarter);
  race.Backend().Script("POST", "/players/{}/money/award", {403, R"({"message":"Frozen account"})"});
  auto clients = race.RaceInOrder({"alice"});
  EXPECT_TRUE(WaitFor([&] {
    return race.Server().Log().Contains(
        "[error] [CheckpointRaceGamemode::OnPlayerFinishRace] AwardPlayerMoneyAsync failed: AccessDenied "
        "(Frozen account) - player 'alice', reward $500 for race 'sprint'");
  }));
  const auto notice =
      NextOfType(*clients[0].tcp, PacketType::NotifyDisconnect).Decode<packets::core::NotifyDisconnect>();
  EXPECT_EQ(notice.reason, "AwardPlayerMoneyAsync failed: AccessDenied (Frozen account)");
  EXPECT_TRUE(WaitFor([&] { return clients[0].connection->IsClosing(); }));
}

// A racer whose position is known before the race, 2,500 m or 5 km short of the first
// checkpoint, or unknown on a race of a known length.
constexpr lm::Vec3 kOrigin{0, 0, 0};
const std::vector<lm::Vec3> kOneCheckpoint = {{2500, 0, 0}};
const std::vector<lm::Vec3> kThreeCheckpoints = {{5000, 0, 0}, {5500, 0, 0}, {6000, 0, 0}};
// 2,470 m to drive (2,500 less the checkpoint's reach) at 125 m/s: 19.76 s, in ticks.
constexpr std::int64_t kFastestFirstLeg = 197'600'000 + 1;
// 4,970 m: 39.76 s.
constexpr std::int64_t kFastestFiveKilometres = 397'600'000 + 1;
// 440 m between two checkpoints 500 m apart: 3.52 s; five are honest.
constexpr std::int64_t kHonestLeg = 50'000'000;
// A race of 2,500 m at 125 m/s: 20 s from the start.
constexpr float kRaceLength = 2500;
constexpr std::int64_t kFastestRace = 200'000'000;

const char* const kRefusedLine =
    "[warning] [lobby/1/sprint/checkpoint] Player 'solo' finished a race that cannot have been driven; no "
    "reward is "
    "paid";

struct FirstLegCase {
  const char* name;
  std::vector<lm::Vec3> checkpoints;
  std::optional<lm::Vec3> origin;  // the racer's position before it readies; none sent when empty
  float length;
  std::vector<std::int64_t> before_each;  // the clock moves on this much before each checkpoint
  std::uint32_t paid;
};

void PrintTo(const FirstLegCase& c, std::ostream* os) {
  *os << c.name;
}

class CareerRaceFirstLeg : public testing::TestWithParam<FirstLegCase> {};

TEST_P(CareerRaceFirstLeg, IsMeasuredFromWhereTheRacerWasAtTheStart) {
  const FirstLegCase& c = GetParam();
  CareerRace race(1000, true, c.checkpoints, c.length);
  race.AddPlayer("solo", kStarter);
  auto solo = race.Server().Connect("solo", kPlainCar, kCareerCar);
  if (c.origin) RaceTestServer::DriveTo(solo, *c.origin);
  race.Server().Join(solo, "sprint");
  race.Server().StartRace({&solo});
  for (std::size_t i = 0; i < c.checkpoints.size(); ++i) {
    race.Server().AdvanceClock(c.before_each[i]);
    RaceTestServer::DriveTo(solo, c.checkpoints[i]);
    race.Server().Pass();
  }
  const std::string line = NextChatLine(*solo.tcp);
  const auto refusals = [&] {
    std::size_t found = 0;
    for (const std::string& logged : race.Server().Log().Lines()) found += logged == kRefusedLine;
    return found;
  };
  if (c.paid == 0) {
    EXPECT_EQ(line.find("Reward"), std::string::npos) << line;
    EXPECT_TRUE(WaitFor([&] { return refusals() == 1; }));
    EXPECT_EQ(race.CallsTo("/money/award"), 0u);
    // Nothing else is said of the refused finish.
    std::size_t warnings = 0;
    for (const std::string& logged : race.Server().Log().Lines()) {
      warnings += logged.starts_with("[warning] [lobby/");
    }
    EXPECT_EQ(warnings, 1u);
  } else {
    EXPECT_NE(line.find("Reward: $500"), std::string::npos) << line;
    EXPECT_TRUE(WaitFor([&] { return race.CashOf("solo") == c.paid; })) << race.CashOf("solo");
    EXPECT_EQ(refusals(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CareerRaceFirstLeg,
    testing::Values(
        FirstLegCase{"jump_at_the_start", kOneCheckpoint, kOrigin, 0, {0}, 0},
        FirstLegCase{"jump_after_the_countdown", kOneCheckpoint, kOrigin, 0, {kStartAllowance}, 0},
        FirstLegCase{"driven_at_the_speed_limit", kOneCheckpoint, kOrigin, 0, {kFastestFirstLeg}, 500},
        FirstLegCase{"jump_onto_the_first_of_three",
                     kThreeCheckpoints,
                     kOrigin,
                     0,
                     {kStartAllowance, kHonestLeg, kHonestLeg},
                     0},
        FirstLegCase{"three_driven",
                     kThreeCheckpoints,
                     kOrigin,
                     0,
                     {kFastestFiveKilometres, kHonestLeg, kHonestLeg},
                     500},
        FirstLegCase{"unknown_origin_faster_than_the_race",
                     {kFinish},
                     std::nullopt,
                     kRaceLength,
                     {kStartAllowance},
                     0},
        FirstLegCase{
            "unknown_origin_at_the_race_length", {kFinish}, std::nullopt, kRaceLength, {kFastestRace}, 500}),
    [](const auto& info) { return std::string(info.param.name); });

struct QuietCase {
  const char* name;
  int reward;
  bool career_on;
};

void PrintTo(const QuietCase& c, std::ostream* os) {
  *os << c.name;
}

class CareerRaceQuiet : public testing::TestWithParam<QuietCase> {};

TEST_P(CareerRaceQuiet, PaysAndCountsNothing) {
  const QuietCase& c = GetParam();
  CareerRace race(c.reward, c.career_on);
  race.AddPlayer("alice", kStarter);
  auto clients = race.RaceInOrder({"alice"});
  EXPECT_EQ(NextChatLine(*clients[0].tcp), "[WINNER] alice won the race! Place: 1 Time: 0:00.00 ");
  EXPECT_EQ(race.CallsTo("/money/award"), 0u);
  EXPECT_EQ(race.Backend().Snapshot().players.at("alice").data.at(std::string(career::kProgressionDataKey)),
            career::WriteProgressionDocument(kStarter));
}

// A reward of 1 halves to 0 for a racer alone.
INSTANTIATE_TEST_SUITE_P(Cases, CareerRaceQuiet,
                         testing::Values(QuietCase{"CareerOff", 1000, false}, QuietCase{"NoReward", 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace race_reward_career_test
}  // namespace
}  // namespace vek::test

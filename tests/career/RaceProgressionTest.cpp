// Counting finished races and awarding money through the career service, against the fake
// backend's document store.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "career/CareerMoney.h"
#include "career/CareerServiceFixture.h"
#include "career/ProgressionDocument.h"
#include "career/RaceProgression.h"

namespace vek::test {
namespace {
namespace race_progression_test {

using career::RaceCompletion;
using career::ServiceResponse;
using packets::career::ProfileDetails;
using server::CareerProgressionExtendedData;

// The store keys player data by string, so the progression key is copied into one here.
const std::string kKey(career::kProgressionDataKey);

struct RaceCase {
  const char* name;
  std::optional<CareerProgressionExtendedData> stored;  // none: a new player
  bool won;
  CareerProgressionExtendedData expected;
};

// Makes each parameter print as its name in test output.
void PrintTo(const RaceCase& c, std::ostream* os) {
  *os << c.name;
}

class FinishedRace : public testing::TestWithParam<RaceCase> {};

// Checks that the answer, the profile's race_bin and the stored document all agree after one race.
TEST_P(FinishedRace, StoresTheCountedProgressionAndAnswersWithIt) {
  const auto& c = GetParam();
  CareerServiceFixture f;
  // A new player gets no document under the key, so the service starts from none.
  f.Backend().Update([&](FakeCareerStore& store) {
    auto& player = store.AddPlayer("racer");
    if (c.stored) player.data[kKey] = career::WriteProgressionDocument(*c.stored);
  });
  Outcome<ServiceResponse<RaceCompletion>> outcome;
  f.Service().NotifyPlayerCompletedRaceAsync("racer", c.won, outcome.Callback());
  ASSERT_TRUE(outcome.Arrived());
  const auto answer = outcome.future.get();
  ASSERT_FALSE(answer.failed) << answer.message.value_or("");
  EXPECT_EQ(answer.data->progression, c.expected);
  EXPECT_EQ(answer.data->profile.race_bin, static_cast<std::uint32_t>(c.expected.current_bin));
  EXPECT_EQ(career::ReadProgressionDocument(f.StoredData("racer", kKey)), c.expected);
}

// In each expected value the fourth and fifth numbers match GoalsOfBin of the first. Reaching a
// goal at bin 15 moves to bin 14 with goals 5 and 10 and resets the first two counters. At bin 1
// the counters keep growing.
INSTANTIATE_TEST_SUITE_P(
    Career, FinishedRace,
    testing::Values(RaceCase{"new_player_wins", std::nullopt, true, {15, 1, 1, 3, 6, 1, 1, 1}},
                    RaceCase{"plays_goal_reached",
                             CareerProgressionExtendedData{15, 2, 5, 3, 6, 10, 20, 1},
                             false,
                             {14, 0, 0, 5, 10, 10, 21, 1}},
                    RaceCase{"wins_goal_reached",
                             CareerProgressionExtendedData{15, 2, 3, 3, 6, 2, 3, 1},
                             true,
                             {14, 0, 0, 5, 10, 3, 4, 1}},
                    RaceCase{"level_one_stays",
                             CareerProgressionExtendedData{1, 152, 300, 153, 306, 500, 900, 1},
                             true,
                             {1, 153, 301, 153, 306, 501, 901, 1}},
                    RaceCase{"max_bin_rule",
                             CareerProgressionExtendedData{3, 90, 100, 6, 12, 90, 100, 3},
                             true,
                             {3, 91, 101, 6, 12, 91, 101, 3}}),
    [](const auto& info) { return std::string(info.param.name); });

// Every row's plays goal is twice its wins goal, for example 3 and 6 at level 15 and 153 and 306
// at level 1.
TEST(CareerLevelGoals, GrowByThirtyPercentALevel) {
  const struct {
    std::int32_t bin, wins, plays;
  } table[] = {{15, 3, 6}, {14, 5, 10}, {13, 6, 12}, {8, 24, 48}, {1, 153, 306}};
  for (const auto& row : table) {
    const auto goals = career::GoalsOfBin(row.bin);
    EXPECT_EQ(goals.wins, row.wins) << "level " << row.bin;
    EXPECT_EQ(goals.plays, row.plays) << "level " << row.bin;
  }
}

// A failed read of the progression data becomes InternalError. No PUT appears in the journal, so
// nothing is written from a document that was never read.
TEST(CareerRaces, AFailedReadWritesNothingAndStillAnswers) {
  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) { store.AddPlayer("racer"); });
  f.Backend().Script("GET", "/players/{}/data/{}", {500, R"({"message":"disk on fire"})"});
  Outcome<ServiceResponse<RaceCompletion>> outcome;
  f.Service().NotifyPlayerCompletedRaceAsync("racer", true, outcome.Callback());
  ASSERT_TRUE(outcome.Arrived());
  const auto answer = outcome.future.get();
  EXPECT_TRUE(answer.failed);
  EXPECT_EQ(answer.error, career::ServiceErrorType::InternalError);
  for (const auto& request : f.Backend().Journal()) EXPECT_NE(request.method, "PUT") << request.target;
}

// Holding the player queues both notifications before either reads. Both must count: 2 played and
// 1 won.
TEST(CareerRaces, TwoRacesOfOnePlayerAtOnceAreBothCounted) {
  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) { store.AddPlayer("racer"); });
  // Both races are queued before either may read: without ordering, both would read the same
  // document and one count would be lost.
  f.Backend().HoldPlayer("racer");
  Outcome<ServiceResponse<RaceCompletion>> first, second;
  f.Service().NotifyPlayerCompletedRaceAsync("racer", true, first.Callback());
  f.Service().NotifyPlayerCompletedRaceAsync("racer", false, second.Callback());
  f.Backend().ReleasePlayer("racer");
  ASSERT_TRUE(first.Arrived());
  ASSERT_TRUE(second.Arrived());
  const auto stored = career::ReadProgressionDocument(f.StoredData("racer", kKey));
  EXPECT_EQ(stored.total_races_played, 2);
  EXPECT_EQ(stored.total_races_won, 1);
  // The second answer carries the document with both races, so it was applied after the first.
  EXPECT_EQ(second.future.get().data->progression, stored);
}

// Negative rewards become 0 and values past 32 bits become 0xFFFFFFFF; 2^33 shows the top clamp.
// 4000000000 fits, so it reaches the backend unchanged, and 100 + 4000000000 = 4000000100.
TEST(CareerMoney, AwardAmountsReachTheBackendUnchangedAndNeverNegative) {
  const struct {
    std::int64_t reward;
    career::CareerMoney award;
  } table[] = {{-250, 0}, {0, 0}, {1500, 1500}, {std::int64_t{1} << 33, 0xFFFFFFFFu}};
  for (const auto& row : table) EXPECT_EQ(career::ClampToCareerMoney(row.reward), row.award) << row.reward;

  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) { store.AddPlayer("racer").cash = 100; });
  Outcome<ServiceResponse<ProfileDetails>> outcome;
  f.Service().AwardPlayerMoneyAsync("racer", career::ClampToCareerMoney(4000000000), outcome.Callback());
  ASSERT_TRUE(outcome.Arrived());
  const auto answer = outcome.future.get();
  ASSERT_FALSE(answer.failed) << answer.message.value_or("");
  EXPECT_EQ(answer.data->cash, 4000000100u) << "the refreshed profile follows the award";
}

// A 400 with a message maps to InvalidData. No /profile request appears in the journal, so a
// refused award fetches no profile.
TEST(CareerMoney, ARefusedAwardAnswersTheRefusalAndAssemblesNoProfile) {
  CareerServiceFixture f;
  f.Backend().Update([](FakeCareerStore& store) { store.AddPlayer("racer"); });
  f.Backend().Script("POST", "/players/{}/money/award", {400, R"({"message":"Amount too large"})"});
  Outcome<ServiceResponse<ProfileDetails>> outcome;
  f.Service().AwardPlayerMoneyAsync("racer", 5, outcome.Callback());
  ASSERT_TRUE(outcome.Arrived());
  const auto answer = outcome.future.get();
  EXPECT_TRUE(answer.failed);
  EXPECT_EQ(answer.error, career::ServiceErrorType::InvalidData);
  EXPECT_EQ(answer.message, "Amount too large");
  for (const auto& request : f.Backend().Journal()) {
    EXPECT_EQ(request.target.find("/profile"), std::string::npos) << request.target;
  }
}

}  // namespace race_progression_test
}  // namespace
}  // namespace vek::test

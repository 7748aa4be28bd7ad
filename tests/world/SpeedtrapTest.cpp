// Speed traps: the trap list, each driver's best record per trap, and the leaderboard a hit answers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include "support/TempFolder.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/world.h"
#include "world/SpeedtrapManager.h"
#include "world/WorldTestServer.h"

namespace vek::test {
namespace {
namespace speedtrap_test {

using packets::speedtraps::STLeaderboardData;
using packets::speedtraps::STLeaderboardPlayer;
using packets::speedtraps::STNotifySpeedtrapHit;

// The id the first trigger of the built-in list must carry; the record tests pass it straight in
// as a trap id.
constexpr std::uint32_t kTrap0Id = 0x0d0ccc;

TEST(SpeedtrapList, FiftyTrapsWithDistinctIds) {
  const server::SpeedtrapManager manager({""});
  // Each trigger's id goes into a set, which collapses duplicates, so a set of fifty means no two
  // triggers share an id.
  ASSERT_EQ(manager.Triggers().size(), 50u);
  EXPECT_EQ(server::SpeedtrapId(manager.Triggers()[0]), kTrap0Id);
  std::set<std::uint32_t> ids;
  for (const auto& trigger : manager.Triggers()) ids.insert(server::SpeedtrapId(trigger));
  EXPECT_EQ(ids.size(), 50u);
  // GetTrigger takes an index, not an id: 49 is the last valid slot, while 50 and the largest
  // uint32 both give null.
  EXPECT_NE(manager.GetTrigger(49), nullptr);
  EXPECT_EQ(manager.GetTrigger(50), nullptr);
  EXPECT_EQ(manager.GetTrigger(0xFFFFFFFF), nullptr);
}

// The rows the file holds for one holder on one trap: (speed) in id order.
std::vector<double> StoredSpeeds(const std::filesystem::path& file, std::uint32_t trap,
                                 const std::string& holder) {
  // Opens the manager's file read-only on a separate connection, so the check sees the rows as
  // they are stored in the file.
  SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
  SQLite::Statement query(
      db, R"(SELECT "speed_mps" FROM "records" WHERE "trap_id" = ? AND "holder" = ? ORDER BY "id")");
  // Binding the trap id as a 64-bit integer keeps every uint32 value non-negative in the query.
  query.bind(1, static_cast<std::int64_t>(trap));
  query.bind(2, holder);
  std::vector<double> speeds;
  while (query.executeStep()) speeds.push_back(query.getColumn(0).getDouble());
  return speeds;
}

TEST(SpeedtrapRecords, TheFileKeepsOneBestRowPerHolder) {
  TempFolder folder;
  const auto file = folder.path() / "speedtraps.sqlite";
  {
    // The block scope destroys this manager before the file is opened again below, so that read
    // comes after a real restart.
    server::SpeedtrapManager manager({file.string()});
    struct Step {
      float speed;
      std::vector<double> stored;
    };
    // Each step submits a speed and then checks the rows. 50 stores one row, the slower 40 leaves
    // it alone, an equal 50 adds no second row, and 60 replaces the row instead of adding one.
    for (const Step& step : {Step{50, {50}}, Step{40, {50}}, Step{50, {50}}, Step{60, {60}}}) {
      manager.SubmitRecord(kTrap0Id, "A", step.speed);
      EXPECT_EQ(StoredSpeeds(file, kTrap0Id, "A"), step.stored) << "after " << step.speed;
    }
    // Lower-case "a" is a separate holder from "A", so its slow 10 still gets a record of its own.
    manager.SubmitRecord(kTrap0Id, "a", 10);
    // A NaN speed stores nothing, so B must not show up after the restart.
    manager.SubmitRecord(kTrap0Id, "B", std::numeric_limits<float>::quiet_NaN());
  }
  // Across a restart; names differing in case are different holders; no number, no record.
  const server::SpeedtrapManager reopened({file.string()});
  // A limit of 0 returns every record of the trap, fastest first, so A at 60 comes before a at 10.
  const auto records = reopened.GetTrapRecords(kTrap0Id, 0);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(std::pair(records[0].holder, records[0].speed_mps), std::pair(std::string("A"), 60.0f));
  EXPECT_EQ(std::pair(records[1].holder, records[1].speed_mps), std::pair(std::string("a"), 10.0f));
}

TEST(SpeedtrapRecords, AFullTrapDropsItsOldestRecordsOutsideTheLeaderboard) {
  TempFolder folder;
  const auto file = folder.path() / "speedtraps.sqlite";
  constexpr std::size_t kBound = 6;
  // The second argument caps how many records a single trap keeps, here six.
  server::SpeedtrapManager manager({file.string()}, kBound);
  // A second trap seeded with one record, which shows that the cap is counted separately for each
  // trap.
  const std::uint32_t other_trap = server::SpeedtrapId(manager.Triggers()[1]);
  manager.SubmitRecord(other_trap, "h0", 1);
  // The two first drivers hold the best speeds; every later one is faster than the one before.
  const std::vector<std::pair<std::string, float>> hits{{"h0", 90}, {"h1", 80}, {"h2", 10}, {"h3", 11},
                                                        {"h4", 12}, {"h5", 13}, {"h6", 14}, {"h7", 15},
                                                        {"h8", 16}, {"h9", 17}, {"h10", 5}};
  // With a cap of six, h0 to h5 fill the trap. Each later driver pushes out the oldest record that
  // is not among the fastest: h2 first, then h3, h4 and h5. Finally h10 pushes out h6 and keeps
  // its place even though it is the slowest.
  for (const auto& [holder, speed] : hits) manager.SubmitRecord(kTrap0Id, holder, speed);

  std::set<std::string> holders;
  for (const auto& record : manager.GetTrapRecords(kTrap0Id, 0)) holders.insert(record.holder);
  EXPECT_EQ(holders, (std::set<std::string>{"h0", "h1", "h7", "h8", "h9", "h10"}))
      << "the leaderboard stays, a slow newcomer gets its place";
  // A better speed of a holder who has a record takes no one's place.
  manager.SubmitRecord(kTrap0Id, "h7", 50);
  // h7 going from 15 to 50 updates its own row, so the count stays at the cap and no one is
  // evicted.
  EXPECT_EQ(manager.GetTrapRecords(kTrap0Id, 0).size(), kBound);
  // A limit of 4 returns the four fastest in descending order: h0 at 90, h1 at 80, h7 at 50 and h9
  // at 17.
  const auto leaders = manager.GetTrapRecords(kTrap0Id, 4);
  ASSERT_EQ(leaders.size(), 4u);
  EXPECT_EQ(
      std::vector<std::string>({leaders[0].holder, leaders[1].holder, leaders[2].holder, leaders[3].holder}),
      (std::vector<std::string>{"h0", "h1", "h7", "h9"}));
  // The cap is per trap: the other trap still holds its single record.
  EXPECT_EQ(manager.GetTrapRecords(other_trap, 0).size(), 1u) << "each trap has its own bound";
}

// A player's hit and the leaderboard it answers with.
STLeaderboardData Hit(WorldTestServer::Client& client, std::uint32_t index, float speed) {
  // Waits for the STLeaderboardData answer to this hit and returns only its body.
  client.tcp->Send(STNotifySpeedtrapHit{index, speed}, client.id);
  return client.tcp->Expect<STLeaderboardData>().body;
}

STLeaderboardPlayer Entry(const std::string& name, float speed) {
  return {name, speed};
}

TEST(SpeedtrapHit, AnswersTheHitterWithTheFourFastest) {
  WorldTestServer server;
  std::vector<WorldTestServer::Client> clients;
  // Five players, each named after the speed it will drive later.
  for (const char* name : {"p10", "p20", "p30", "p40", "p50"}) clients.push_back(server.Connect(name));

  // The first hit on trap index 3 makes the only record, so the board lists just the hitter.
  EXPECT_EQ(Hit(clients[0], 3, 10).players, std::vector{Entry("p10", 10)}) << "a first hit lists its hitter";
  // p20 to p50 hit at 10 times (i + 1), that is 20, 30, 40 and 50; their answers are thrown away.
  for (std::size_t i = 1; i < clients.size(); ++i) Hit(clients[i], 3, 10.0f * static_cast<float>(i + 1));
  // p10's slower 5 does not replace its 10. With five records the answer keeps only the four
  // fastest, so p10 falls off the board.
  EXPECT_EQ(Hit(clients[0], 3, 5).players,
            (std::vector{Entry("p50", 50), Entry("p40", 40), Entry("p30", 30), Entry("p20", 20)}));
}

TEST(SpeedtrapHit, ANegativeSpeedCountsAsItsSize) {
  WorldTestServer server;
  auto client = server.Connect("alice");
  // A hit at -30 is stored and answered as 30.
  EXPECT_EQ(Hit(client, 0, -30).players, std::vector{Entry("alice", 30)});
  // Index 0 maps to kTrap0Id, and the log names the trap by that id in hex.
  EXPECT_TRUE(server.Log().Contains("[info] Player 'alice' hit speedtrap '0x0d0ccc' at speed 30 m/s"));
}

// A hit answered with nothing is followed by a request that is answered: frames of one connection
// are handled in order, so the first answer to arrive tells whether the hit was answered.
void ExpectNextAnswerIsWorldInfo(WorldTestServer::Client& client) {
  // This request gets an answer, so its response shows that every earlier frame from the client
  // has been handled.
  client.tcp->Send(packets::world::WorldInfoRequest{}, client.id);
  client.tcp->Expect<packets::world::WorldInfoResponse>();
}

TEST(SpeedtrapHit, HitsThatAreIgnored) {
  WorldTestServer server;
  auto client = server.Connect("alice");
  // Indices 50 and the largest uint32 point past the fifty triggers.
  for (const std::uint32_t index : {50u, 0xFFFFFFFFu})
    client.tcp->Send(STNotifySpeedtrapHit{index, 80}, client.id);
  client.tcp->Send(STNotifySpeedtrapHit{0, std::numeric_limits<float>::quiet_NaN()}, client.id);
  client.tcp->Send(STNotifySpeedtrapHit{0, std::numeric_limits<float>::infinity()}, client.id);
  // If any of the four hits had been answered, a leaderboard would arrive ahead of the world info
  // response.
  ExpectNextAnswerIsWorldInfo(client);

  // None of the ignored hits left a record on trap 0.
  EXPECT_TRUE(server.Speedtraps().GetTrapRecords(kTrap0Id, 0).empty());
  std::size_t ignored = 0;
  for (const std::string& line : server.Log().Lines()) {
    // No line may report a speed, including for the out-of-range indices.
    EXPECT_EQ(line.find("at speed"), std::string::npos) << line;
    // A result of 0 from find matches only lines that begin with the warning text.
    if (line.find(
            "[warning] Player 'alice' hit speedtrap '0x0d0ccc' at a speed that is not a finite number") ==
        0) {
      ++ignored;
    }
  }
  // Exactly two warnings, one for the NaN hit and one for the infinite hit; the out-of-range
  // indices log no such line.
  EXPECT_EQ(ignored, 2u);
}

TEST(SpeedtrapHit, OnlyTheHitterHearsTheLeaderboard) {
  WorldTestServer server;
  auto hitter = server.Connect("alice");
  auto other = server.Connect("bob");
  // The hitter's answer is consumed here, so bob's first frame must be the world info response and
  // not a copy of alice's leaderboard.
  Hit(hitter, 7, 42);
  ExpectNextAnswerIsWorldInfo(other);
}

TEST(SpeedtrapHit, EightDriversAtOnceLoseNoBestRecord) {
  TempFolder folder;
  server::CoreServerConfig config;
  // Stores the records in a file in the temporary folder while the eight drivers hit at the same
  // time.
  config.speedtraps.dbPath = (folder.path() / "speedtraps.sqlite").string();
  WorldTestServer server(config);
  constexpr int kDrivers = 8;
  constexpr int kHits = 25;
  std::vector<WorldTestServer::Client> clients;
  for (int i = 0; i < kDrivers; ++i) clients.push_back(server.Connect("driver" + std::to_string(i)));

  // Each driver's speeds rise and fall, so the best is neither the first nor the last.
  const auto speed = [](int driver, int hit) {
    // Speed peaks at hit 12. Driver 3, for example, goes 118 at hits 0 and 24 and 130 at hit 12.
    return static_cast<float>(100 + driver * 10 - std::abs(hit - 12));
  };
  std::vector<std::thread> drivers;
  std::vector<int> answered(kDrivers, 0);
  for (int d = 0; d < kDrivers; ++d) {
    // Each thread drives one client and sends all 25 hits before reading any answer, so hits from
    // all eight drivers interleave on the server.
    drivers.emplace_back([&, d] {
      for (int h = 0; h < kHits; ++h)
        clients[d].tcp->Send(STNotifySpeedtrapHit{0, speed(d, h)}, clients[d].id);
      // Each Receive that yields a frame counts as one answer; each thread writes only its own
      // slot of answered.
      for (int h = 0; h < kHits; ++h) answered[d] += clients[d].tcp->Receive().has_value() ? 1 : 0;
    });
  }
  for (auto& t : drivers) t.join();
  EXPECT_EQ(answered, std::vector<int>(kDrivers, kHits));

  const auto records = server.Speedtraps().GetTrapRecords(kTrap0Id, 0);
  // Exactly one record per driver, with no duplicates left by the concurrent submissions.
  ASSERT_EQ(records.size(), static_cast<std::size_t>(kDrivers));
  for (int d = 0; d < kDrivers; ++d) {
    // Records come fastest first, and a higher-numbered driver is faster at every hit, so driver d
    // sits at position 7 - d.
    const auto& record = records[static_cast<std::size_t>(kDrivers - 1 - d)];
    EXPECT_EQ(record.holder, "driver" + std::to_string(d));
    // The stored speed must be the peak at hit 12, the best value in the rising and falling
    // series.
    EXPECT_EQ(record.speed_mps, speed(d, 12));
  }
}

}  // namespace speedtrap_test
}  // namespace
}  // namespace vek::test

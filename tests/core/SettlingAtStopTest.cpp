// What the orderly stop settles before the end, on the real server binary stopped by SIGTERM: the
// work that settles what a player was already given or told (a payee's award, a refund, a finished
// race's reward and its count) runs in the stop's shared time for settling; what it leaves undone is
// named in the log with the player and the amount, and the stop still ends within seconds.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "career/CareerLimits.h"
#include "career/ProgressionDocument.h"
#include "core/CareerProcess.h"
#include "support/FakeCareerBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/racing.h"
#include "wire/packets/sync.h"
#include "wire/packets/ui.h"

namespace vek::startup_test {
namespace {
namespace settling_at_stop_test {

using nlohmann::json;
using test::FakeCareerBackend;
using test::FakeCareerStore;
using test::WaitFor;

std::size_t TakesFrom(const FakeCareerBackend& fake, const std::string& player) {
  std::size_t takes = 0;
  for (const auto& request : fake.Journal()) {
    takes += request.target.find("/players/" + player + "/money/take") != std::string::npos;
  }
  return takes;
}

// How long an ask for the blacklist data waits for its answer before it is asked again: well
// within the career client's own deadline, which ends a held call and so lets the stop go on.
constexpr std::chrono::milliseconds kAskAgainAfter{1'000};
static_assert(kAskAgainAfter * 5 <= career::kCareerCallDeadline);
// Silences before giving up: a minute, while the stop closes the connection long before, at the
// latest once the held call has reached that deadline.
constexpr int kSilencesAllowed = 60;

// Whether the stop has reached the career: the player asks for his blacklist data until the answer
// is the career's refusal of new work, as it gives once the stop has begun, or until the server
// closes his connection, as it does once the stop has gone past the career (the held call having
// reached its deadline first, on a slow machine). A request queued just before the stop is skipped
// unanswered, so a silence means asking again.
bool AwaitCareerStopping(testclient::TestClient& player) {
  player.SetTimeout(kAskAgainAfter);
  for (int silences = 0; silences < kSilencesAllowed && !player.Ended();) {
    try {
      player.Send(packets::chat::ChatMessage{"/bl"});
    } catch (const boost::system::system_error&) {
      if (player.Ended()) break;
      throw;
    }
    for (;;) {
      const auto received = player.Receive();
      if (!received) {
        ++silences;
        break;
      }
      if (received->Type() == PacketType::ChatMessage &&
          received->Decode<packets::chat::ChatMessage>().message.find(
              "Too many career requests are waiting; try again later") != std::string::npos) {
        return true;
      }
      if (received->Type() == PacketType::ShowMessageDialog &&
          std::string(received->Decode<packets::ui::ShowMessageDialog>().info.title) == "Blacklist Info") {
        break;
      }
    }
  }
  return player.Ended();
}

// Alice and Bob, from two addresses, both through their sign-ins. A connection has one dialog at
// a time: the sign-in's own dialog, shown when the career profile has come, would replace a
// confirmation asked for before it.
std::pair<std::unique_ptr<testclient::TestClient>, std::unique_ptr<testclient::TestClient>>
AliceAndBobSignedIn(CareerProcess& server) {
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "pw");
  auto bob = server.Connect("127.0.0.2");
  testclient::SignIn(*bob, testclient::SignInRequest{"bob", "pw", std::vector<std::uint8_t>(16, 0x17)});
  AwaitDialog(*alice, "Blacklist Info");
  AwaitDialog(*bob, "Blacklist Info");
  return {std::move(alice), std::move(bob)};
}

// The amount has left the payer, or is about to, when the stop comes: the orderly shutdown
// finishes the payment, or names it in the log for an administrator to put right.
TEST(SettlingAtStop, APaymentHeldAtItsTakeIsFinishedOrLoggedBeforeTheEnd) {
  CareerProcess server;
  const auto players = AliceAndBobSignedIn(server);
  const auto& alice = players.first;
  const auto& bob = players.second;
  alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
  const auto confirm = AwaitDialog(*alice, "Confirm Payment");
  server.Career().HoldPlayer("alice");
  alice->Send(packets::ui::DialogResponse{confirm.id, 0, "", 0});
  ASSERT_TRUE(WaitFor([&] { return TakesFrom(server.Career(), "alice") == 1; })) << server.Log();

  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  // Released only once the stop has begun, so that the award is queued on a stopping career. On a
  // slow machine the held take may reach the career client's deadline first, and the stop then
  // goes on without it: the payment is named in the log as one of unknown outcome.
  ASSERT_TRUE(AwaitCareerStopping(*bob)) << server.Log();
  server.Career().ReleasePlayer("alice");
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_TRUE(server.ConfigWrittenBack());

  const std::string log = server.Log();
  const auto ledger = server.Career().Snapshot();
  const bool finished =
      log.find("Player 'alice' paid $1000 to player 'bob' (receipt_code=") != std::string::npos &&
      ledger.players.at("bob").cash == kCash + 1000 && ledger.players.at("alice").cash == kCash - 1000;
  const auto at = log.find("Player 'alice' payment of $1000 to player 'bob' (receipt_code=");
  const bool logged =
      at != std::string::npos &&
      log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at)).find("[error]") != std::string::npos;
  EXPECT_TRUE(finished || logged) << log;
}

// Payments held at their takes when the stop comes, and a second signal right after the first:
// the log names each of them, with what it still waited for, before the process is gone.
TEST(SettlingAtStop, EveryPaymentInFlightIsNamedInTheLogAtTheFirstSignal) {
  CareerProcess server;
  const auto players = AliceAndBobSignedIn(server);
  const auto& alice = players.first;
  const auto& bob = players.second;
  alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
  bob->Send(packets::chat::ChatMessage{"/pay alice 2000"});
  const auto alice_confirm = AwaitDialog(*alice, "Confirm Payment");
  const auto bob_confirm = AwaitDialog(*bob, "Confirm Payment");
  server.Career().HoldPlayer("alice");
  server.Career().HoldPlayer("bob");
  alice->Send(packets::ui::DialogResponse{alice_confirm.id, 0, "", 0});
  bob->Send(packets::ui::DialogResponse{bob_confirm.id, 0, "", 0});
  ASSERT_TRUE(WaitFor([&] {
    return TakesFrom(server.Career(), "alice") == 1 && TakesFrom(server.Career(), "bob") == 1;
  })) << server.Log();

  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const std::string alice_line = "player 'alice' paying $1000 to player 'bob' (receipt_code=";
  const std::string bob_line = "player 'bob' paying $2000 to player 'alice' (receipt_code=";
  ASSERT_TRUE(server.WaitForLog(alice_line)) << server.Log();
  ASSERT_TRUE(server.WaitForLog(bob_line)) << server.Log();
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);

  const std::string log = server.Log();
  for (const std::string& line : {alice_line, bob_line}) {
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string whole =
        log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
    EXPECT_NE(whole.find("Payment in flight at shutdown"), std::string::npos) << whole;
    EXPECT_NE(whole.find("pending: taking the amount from the payer"), std::string::npos) << whole;
  }
}

std::size_t AwardsTo(const FakeCareerBackend& fake, const std::string& player) {
  std::size_t awards = 0;
  for (const auto& request : fake.Journal()) {
    awards += request.target.find("/players/" + player + "/money/award") != std::string::npos;
  }
  return awards;
}

// The receipt codes the log names for payments from one player to another, each once.
std::set<std::string> ReceiptCodesIn(const std::string& log, const std::string& payer,
                                     const std::string& payee) {
  std::set<std::string> codes;
  const std::string marker = "receipt_code=";
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const std::size_t line = log.rfind('\n', at) + 1;
    const std::string head = log.substr(line, at - line);
    if (head.find("'" + payer + "'") == std::string::npos ||
        head.find("'" + payee + "'") == std::string::npos)
      continue;
    codes.insert(log.substr(at + marker.size(), log.find(')', at) - at - marker.size()));
  }
  return codes;
}

// Stops the server with SIGTERM: it ends in order, well within a service manager's stop time, and
// has written its configuration back. Its log.
std::string StopsInOrder(CareerProcess& server) {
  constexpr std::chrono::seconds kStopBound{30};
  const auto signalled = std::chrono::steady_clock::now();
  EXPECT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  const auto took = std::chrono::steady_clock::now() - signalled;
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_LT(took, kStopBound) << server.Log();
  EXPECT_TRUE(server.ConfigWrittenBack()) << server.Log();
  return server.Log();
}

struct HeldAwards {
  const char* name;
  // The award route's answer: never within a call's deadline, or a success just before it.
  test::ScriptedAnswer answer;
};

// A dozen payments from one player to another, their awards queued behind one held at the career
// backend: the stop does not wait for them one after another. It ends well within a service
// manager's stop time, writes the configuration back, and the log names every payment whose amount
// was taken and not awarded, after the signal's own list of the payments in flight.
TEST(SettlingAtStop, PaymentsQueuedBehindAHeldAwardDoNotHoldTheStop) {
  constexpr std::size_t kPayments = 12;
  // A service manager kills what has not ended within its stop time-out (90 s by default); the stop
  // itself ends within 15 s, allowed twice that on a loaded machine.
  const HeldAwards cases[] = {
      {"an award never answered", {200, "{}", std::chrono::minutes(10)}},
      {"an award carried out and answered just within a call's deadline",
       {200,
        R"({"updated":{"id":2,"username":"bob","cash":1,"bounty":0,"race_bin":15,"show_rap_sheet":false,)"
        R"("rap_sheet_case_name":"","premium_total_spent_usd":0,"premium_balance":0,"selected_cid":0}})",
        std::chrono::milliseconds(9'500), true}},
  };
  for (const HeldAwards& held : cases) {
    SCOPED_TRACE(held.name);
    CareerProcess server;
    const auto players = AliceAndBobSignedIn(server);
    const auto& alice = players.first;
    server.Career().Script("POST", "/players/{}/money/award", held.answer);
    for (std::size_t taken = 0; taken < kPayments;) {
      alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
      const auto confirm = AwaitDialog(*alice, "Confirm Payment");
      alice->Send(packets::ui::DialogResponse{confirm.id, 0, "", 0});
      // On a slow machine an earlier payment's outcome may reach Alice while this confirmation is
      // still pending, and replace it: that payment never starts, and another one is asked for.
      if (WaitFor([&] { return TakesFrom(server.Career(), "alice") > taken; })) {
        taken = TakesFrom(server.Career(), "alice");
      }
    }
    ASSERT_TRUE(WaitFor([&] { return AwardsTo(server.Career(), "bob") >= 1; })) << server.Log();

    const std::string log = StopsInOrder(server);
    ASSERT_NE(log.find(kSignalLine), std::string::npos) << log;
    const std::set<std::string> codes = ReceiptCodesIn(log, "alice", "bob");
    EXPECT_EQ(codes.size(), TakesFrom(server.Career(), "alice")) << log;
    const std::string after_signal = log.substr(log.find(kSignalLine));
    for (const std::string& code : codes) {
      const std::string named = "to player 'bob' (receipt_code=" + code + ")";
      if (log.find("Player 'alice' paid $1000 " + named) != std::string::npos) continue;
      // Named in the signal's list of payments in flight, and again once its fate at the stop is
      // known: not awarded, given up, or of unknown outcome.
      EXPECT_GE(Count(after_signal, "$1000 " + named), 2u) << code << "\n" << log;
    }
  }
}

// Two sprints of one checkpoint at the same spot, so that a racer who waits on it finishes the one
// at once and starts the next where it ends: a racer alone earns half the reward.
const lm::Vec3 kFinishSpot{500, 0, 0};
constexpr std::uint32_t kRaceCar = 0x1003;  // "car_a" in the fingerprint pack
constexpr std::int32_t kCareerCar = 7;
// A career backend that carries an award out and answers it this long after: longer than the stop's
// time for settling, so that one award held when the stop comes holds everything queued behind it.
constexpr std::chrono::milliseconds kAwardHeld{9'000};
static_assert(kAwardHeld > career::kSettlingTimeAtStop && kAwardHeld < career::kCareerCallDeadline);

json SprintAt(const std::string& id, int reward) {
  const json checkpoint = {{"position", {{"x", kFinishSpot.x}, {"y", kFinishSpot.y}, {"z", kFinishSpot.z}}},
                           {"dimensions", {{"x", 1}, {"y", 1}, {"z", 1}}},
                           {"rotation", 0},
                           {"radius", 10}};
  return {{"id", id},
          {"type", "P2P"},
          {"region", "City"},
          {"options", {{"distance_ranking", true}, {"score_ranking", false}}},
          {"num_laps", 1},
          {"cops_enabled", false},
          {"reward", reward},
          {"length", 0},
          {"checkpoints", json::array({checkpoint})}};
}

// The sprints, the race mode they use and a fingerprint pack with the racer's car.
void LayOutSprints(json& document, const fs::path& folder) {
  fs::create_directories(folder / "races");
  WriteFile(folder / "races" / "sprintA.json", SprintAt("sprintA", 1000).dump());
  WriteFile(folder / "races" / "sprintB.json", SprintAt("sprintB", 2000).dump());
  fs::create_directories(folder / "gamemodes");
  WriteFile(folder / "gamemodes" / "default.json", R"({"P2P": "vek.gamemodes.Sprint"})");
  const json pack = {
      {"fingerprints",
       json::array({{{"target_hash", kRaceCar}, {"target_name", "car_a"}, {"fingerprint", {{"mass", 1}}}}})}};
  WriteFile(folder / "pack.json", pack.dump());
  document["verification"]["fingerprintStorages"] = json::array({(folder / "pack.json").string()});
  document["verification"]["verifyVehicleAttributes"] = false;
}

// The next packet of the type; every other is passed over.
bool AwaitPacket(testclient::TestClient& client, PacketType type) {
  while (const auto received = client.Receive()) {
    if (received->Type() == type) return true;
  }
  return false;
}

// The next chat line that holds the text; every other packet is passed over.
bool AwaitChat(testclient::TestClient& client, const std::string& text) {
  while (const auto received = client.Receive()) {
    if (received->Type() == PacketType::ChatMessage &&
        received->Decode<packets::chat::ChatMessage>().message.find(text) != std::string::npos)
      return true;
  }
  return false;
}

// The racer joins the sprint's lobby, readies (alone, he starts it) and waits on its checkpoint
// until the finish line with his reward comes.
bool FinishSprint(testclient::TestClient& racer, std::uint32_t id, std::uint64_t& timestamp,
                  const std::string& race, const std::string& reward_text) {
  racer.SetTimeout(testclient::kDefaultTimeout);
  racer.Send(packets::racing::LobbyRequest{race});
  if (!AwaitPacket(racer, PacketType::LobbyAccepted)) return false;
  racer.Send(packets::racing::LobbyPlayerReady{});
  racer.SetTimeout(std::chrono::milliseconds(250));
  for (int tries = 0; tries < 240; ++tries) {
    racer.BindUdp(id);
    packets::sync::IncomingSync sync;
    sync.timestamp = timestamp++;
    sync.state.SetWorldPosition(kFinishSpot);
    racer.SendDatagram(Packet<packets::sync::IncomingSync>(sync, id));
    if (AwaitChat(racer, reward_text)) return true;
  }
  return false;
}

std::uint32_t RacesPlayed(const FakeCareerStore& store, const std::string& player) {
  const auto& data = store.players.at(player).data;
  const auto found = data.find(std::string(career::kProgressionDataKey));
  return found == data.end() ? 0 : career::ReadProgressionDocument(found->second).total_races_played;
}

// A line of the log, after the signal, that names every one of the texts.
bool NamedAfterTheSignal(const std::string& log, const std::vector<std::string>& texts) {
  const std::string after_signal = log.substr(log.find(kSignalLine));
  for (std::size_t start = 0; start < after_signal.size();) {
    const std::size_t end = std::min(after_signal.find('\n', start), after_signal.size());
    const std::string line = after_signal.substr(start, end - start);
    if (std::all_of(texts.begin(), texts.end(),
                    [&](const std::string& text) { return line.find(text) != std::string::npos; }))
      return true;
    start = end + 1;
  }
  return false;
}

// A racer finishes a sprint, whose award the career backend holds, and then a second one, whose
// award waits behind the first in his career queue; then the stop comes. The second reward was
// announced: the stop runs it (and its race count) in its time for settling, or names in the log
// what it leaves undone, with the player, the amount and the race, and still ends within seconds.
TEST(SettlingAtStop, ARaceRewardAnnouncedBeforeTheStopIsPaidOrNamed) {
  CareerProcess server(LayOutSprints);
  server.Career().Update([](FakeCareerStore& store) {
    auto& racer = store.AddPlayer("racer1");
    racer.cars.push_back({kCareerCar, "car_a", std::vector<std::uint8_t>(408)});
    racer.data[std::string(career::kWelcomeMessageSkippedDataKey)] = "1";
  });
  server.Career().Script(
      "POST", "/players/{}/money/award",
      {200,
       R"({"updated":{"id":3,"username":"racer1","cash":1,"bounty":0,"race_bin":15,"show_rap_sheet":false,)"
       R"("rap_sheet_case_name":"","premium_total_spent_usd":0,"premium_balance":0,"selected_cid":0}})",
       kAwardHeld, true});
  const auto racer = server.Connect();
  const std::uint32_t id = testclient::SignIn(*racer, "racer1", "pw").id;
  AwaitDialog(*racer, "Blacklist Info");
  racer->BindUdp(id);
  packets::carsync::PlayerSpawned spawn;
  spawn.car_model = kRaceCar;
  spawn.career_slot_id = kCareerCar;
  racer->Send(spawn);
  ASSERT_TRUE(server.WaitForLog("Player 'racer1' spawned with vmodel")) << server.Log();

  std::uint64_t timestamp = 1;
  ASSERT_TRUE(FinishSprint(*racer, id, timestamp, "sprintA", "Reward: $500 ")) << server.Log();
  ASSERT_TRUE(WaitFor([&] { return AwardsTo(server.Career(), "racer1") == 1; })) << server.Log();
  ASSERT_TRUE(FinishSprint(*racer, id, timestamp, "sprintB", "Reward: $1000 ")) << server.Log();

  const std::string log = StopsInOrder(server);
  ASSERT_NE(log.find(kSignalLine), std::string::npos) << log;
  // Each is settled or named by a line of its own, the count's naming the reward too. A reward the
  // backend was asked for is paid or its failure is logged; one never asked for is named as not
  // paid.
  const FakeCareerStore ledger = server.Career().Snapshot();
  const bool paid = ledger.players.at("racer1").cash == 1500;
  const std::string reward_named = "player 'racer1', reward $1000 for race 'sprintB'";
  const std::vector<std::string> reward_line =
      AwardsTo(server.Career(), "racer1") == 1
          ? std::vector<std::string>{"Race reward not paid: the server stopped before it was settled",
                                     reward_named}
          : std::vector<std::string>{"AwardPlayerMoneyAsync failed", reward_named};
  EXPECT_TRUE(paid || NamedAfterTheSignal(log, reward_line)) << log;
  // Held behind the first award for longer than the stop takes to begin, it was in flight at the
  // signal, and named there as payments are, so that a later kill leaves a record.
  EXPECT_TRUE(NamedAfterTheSignal(log, {"Race reward in flight at shutdown", reward_named})) << log;
  const bool counted = RacesPlayed(ledger, "racer1") == 2;
  EXPECT_TRUE(counted || NamedAfterTheSignal(log, {"counted", "'racer1'", "'sprintB'"})) << log;
}

}  // namespace settling_at_stop_test
}  // namespace
}  // namespace vek::startup_test

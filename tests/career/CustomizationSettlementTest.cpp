// Settling a garage change at the career backend: a refused later step undoes the earlier ones,
// and a step whose outcome is unknown is logged as such and followed by a fresh profile read.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

#include "career/CareerServiceFixture.h"
#include "career/OnlineCareerService.h"
#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WorkingDirectory.h"

namespace vek::test {
namespace {
namespace customization_settlement_test {

using career::ServiceResponse;
using packets::career::PerformanceCustomizationItem;
using packets::career::ProfileDetails;

// The one car the player owns; the log lines the tests match name it as cid=7.
constexpr std::int32_t kCid = 7;
// Part type 4 is the one PerformancePartPriceKey names "engine", and type 0 below is "tires". Each
// car's block keeps the engine's level at byte 280 + 4 * kEngine.
constexpr std::uint32_t kEngine = 4;
constexpr std::uint32_t kTires = 0;
// A successful upgrade leaves 5000 - 375 = 4625, the cash the timed-out test expects the fresh
// profile read to report.
constexpr std::uint32_t kStartCash = 5000;
// The engine goes from level 1 to 3: 400 - 100 / 4.
constexpr std::uint32_t kUpgradeCost = 375;

// A career client that gives up on an answer soon, so that a held answer is a time-out.
constexpr server::ApiTimeouts kQuickTimeouts{.connect = std::chrono::seconds(5),
                                             .deadline = std::chrono::seconds(1)};
// Longer than the client's deadline.
constexpr std::chrono::milliseconds kHeldAnswer{4000};

// Members are built in declaration order and destroyed in reverse, so service_ is destroyed before
// the backend, log and folder it was built with.
class Settlement : public testing::Test {
 protected:
  Settlement() {
    // Each row is indexed by level. The engine at level 1 costs 100 and at level 3 costs 400,
    // which gives the kUpgradeCost the tests expect.
    std::ofstream(folder_.path() / "default-tuning-prices.json")
        << R"({"engine": [0, 100, 200, 400, 800, 1600], "tires": [0, 50, 100, 150]})";
    in_ = std::make_unique<WorkingDirectory>(folder_.path());
    // The service is built only after the price file and in_ exist. Its client uses
    // kQuickTimeouts, so an answer held for kHeldAnswer runs past the one-second deadline.
    service_ = std::make_unique<server::OnlineCareerService>(
        server::CareerConfig{true, backend_.Endpoint().host, backend_.Endpoint().port,
                             backend_.Endpoint().token},
        std::make_shared<career::RemoteCareerService>(backend_.Endpoint(), kQuickTimeouts), log_.Logger(),
        &DefaultStockOnly);
    // Every test starts from this store: player "driver" with kStartCash, one car, and a single
    // marker of type "Tires".
    backend_.Update([](FakeCareerStore& store) {
      auto& player = store.AddPlayer("driver");
      player.cash = kStartCash;
      // A 408-byte block of zeros with only the engine byte set to 1, matching EngineUpgrade's
      // old_level.
      std::vector<std::uint8_t> block(408);
      block[280 + 4 * kEngine] = 1;
      player.cars = {{kCid, "car", block}};
      player.markers = {{90, "Tires", 0}};
    });
  }

  // The visual list is passed empty, so only the performance items are settled. If Arrived reports
  // no answer, it throws rather than calling future.get().
  ServiceResponse<ProfileDetails> Customize(std::vector<PerformanceCustomizationItem> performance) {
    Outcome<ServiceResponse<ProfileDetails>> outcome;
    service_->CustomizePlayerVehicleAsync("driver", kCid, {}, std::move(performance), outcome.Callback());
    if (!outcome.Arrived()) throw std::runtime_error("no customization answer");
    return outcome.future.get();
  }

  // Returns a copy taken at call time, so a test reads it after the step it checks; at() throws if
  // "driver" is missing.
  const FakeCareerPlayer Player() const { return backend_.Snapshot().players.at("driver"); }

  // Keeps the journal's order and strips any query string, so "GET /x?y=1" becomes "GET /x". The
  // timed-out test relies on this order through calls.back().
  std::vector<std::string> Calls() const {
    std::vector<std::string> calls;
    for (const auto& request : backend_.Journal()) {
      calls.push_back(request.method + " " + request.target.substr(0, request.target.find('?')));
    }
    return calls;
  }

  TempFolder folder_;
  std::unique_ptr<WorkingDirectory> in_;
  FakeCareerBackend backend_;
  LogCapture log_;
  std::unique_ptr<server::OnlineCareerService> service_;
};

PerformanceCustomizationItem EngineUpgrade() {
  PerformanceCustomizationItem item;
  item.type = kEngine;
  item.old_level = 1;
  item.new_level = 3;
  return item;
}

// Type 0 with junkman set and no level change: the refused-money test shows this path uses up the
// player's "Tires" marker.
PerformanceCustomizationItem JunkmanTires() {
  PerformanceCustomizationItem item;
  item.type = kTires;
  item.junkman = true;
  return item;
}

// Matches when any captured line contains the text as a substring, so the expected text may be a
// tail of a longer line.
bool LogHas(const LogCapture& log, const std::string& text) {
  const auto lines = log.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// A 500 that carries a message is read as a refusal. The money already taken (375) is awarded
// back, cash returns to 5000, and the engine byte stays 1.
TEST_F(Settlement, RefusedBlockStoreGivesTheMoneyBack) {
  backend_.Script("PUT", "/cars/career/{}/{}/customization", {500, R"({"message":"store down"})"});
  const auto answer = Customize({EngineUpgrade()});
  ASSERT_TRUE(answer.failed);
  EXPECT_EQ(answer.message, "store down");
  EXPECT_EQ(Player().cash, kStartCash);
  EXPECT_TRUE(LogHas(log_, "Compensation for 'driver' (cid=7): money awarded back (375): done"));
  EXPECT_EQ(Player().cars.at(0).customization[280 + 4 * kEngine], 1);
}

// Refusing the money step undoes the earlier marker use, so exactly one "Tires" marker remains.
TEST_F(Settlement, RefusedMoneyGivesTheMarkersBack) {
  backend_.Script("POST", "/players/{}/money/take", {400, R"({"message":"no money today"})"});
  const auto answer = Customize({JunkmanTires()});
  ASSERT_TRUE(answer.failed);
  EXPECT_EQ(answer.message, "no money today");
  EXPECT_TRUE(LogHas(log_, "Compensation for 'driver' (cid=7): marker 'Tires' given back: done"));
  const auto markers = Player().markers;
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_EQ(markers[0].type, "Tires");
}

// With nothing scripted the fake carries every step out. The answer's cash is 5000 - 375, and the
// block now holds level 3.
TEST_F(Settlement, SuccessTakesTheServersPriceAndStoresTheBlock) {
  const auto answer = Customize({EngineUpgrade()});
  ASSERT_FALSE(answer.failed) << answer.message.value_or("");
  EXPECT_EQ(answer.data->cash, kStartCash - kUpgradeCost);
  EXPECT_EQ(Player().cars.at(0).customization[280 + 4 * kEngine], 3);
}

// The store step answers after 4 s against a 1 s deadline, so its outcome is unknown. The log
// shows the money step had already settled 375, and the profile read afterwards reports 4625.
TEST_F(Settlement, TimedOutStepIsLoggedAsUnknownAndNotUndone) {
  backend_.Script("PUT", "/cars/career/{}/{}/customization", {200, "{}", kHeldAnswer});
  const auto answer = Customize({EngineUpgrade()});
  ASSERT_TRUE(answer.failed);
  EXPECT_TRUE(LogHas(log_,
                     "UpdateCareerVehicleCustomization for 'driver' (cid=7) has an unknown outcome; nothing "
                     "is given back (money settled: 375, markers used: 0). Profile read again: cash=4625"))
      << testing::PrintToString(log_.Lines());
  const auto calls = Calls();
  // Nothing is undone on a guess, so the 375 is never awarded back.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "POST /api/vek/career/v1/players/driver/money/award"), 0);
  ASSERT_FALSE(calls.empty());
  // The fresh profile read is the last request the service makes after an unknown outcome.
  EXPECT_EQ(calls.back(), "GET /api/vek/career/v1/players/driver/profile");
}

}  // namespace customization_settlement_test
}  // namespace
}  // namespace vek::test

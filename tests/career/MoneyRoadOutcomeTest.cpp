// Every road that moves money or items, against a whole server and a career backend that either
// refuses the step in its own words or carries it out and then loses the answer behind a gateway
// page: a refusal leaves every account as an honest run would, a lost answer is never undone or
// told as a failure, and the log names its unknown outcome.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>

#include "career/CareerCommandSteps.h"
#include "support/WaitFor.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {
namespace money_road_outcome_test {

using namespace packets::career;

constexpr std::int32_t kCid = 7;
constexpr std::uint32_t kStockCid = 100;
constexpr std::uint32_t kStockPrice = 1000;
constexpr std::uint32_t kEngine = 4;
constexpr std::size_t kEngineLevel = 280 + 4 * kEngine;
constexpr std::uint32_t kAliceCash = 100000;
constexpr std::uint32_t kBobCash = 500;
constexpr std::uint32_t kAliceCoins = 120;
constexpr std::uint32_t kPaid = 5000;
// The engine from level 1 to 3: 400 - 100 / 4.
constexpr std::uint32_t kUpgradeCost = 375;
constexpr std::uint32_t kProductCoins = 80;

const std::string kGatewayPage = "<html><body><h1>502 Bad Gateway</h1></body></html>";

CareerServer::Prepare Accounts() {
  return [](server::CoreServerConfig&, FakeCareerBackend& fake) {
    std::ofstream("default-tuning-prices.json") << R"({"engine": [0, 100, 200, 400, 800, 1600]})";
    fake.Update([](FakeCareerStore& store) {
      store.stock = {{static_cast<std::int32_t>(kStockCid), "stock_car", "default", kStockPrice,
                      std::vector<std::uint8_t>(408)}};
      store.products = {{18, "Car", "Nitro", kProductCoins, true, 50000, "{}", true, "Parts", "Faster"}};
      auto& alice = AddCommandPlayer(store, "alice");
      alice.cash = kAliceCash;
      alice.coins = kAliceCoins;
      std::vector<std::uint8_t> block(408);
      block[kEngineLevel] = 1;
      alice.cars = {{kCid, "car", block}};
      AddCommandPlayer(store, "bob").cash = kBobCash;
    });
  };
}

// What the accounts hold: what an honest run is checked against.
struct Ledger {
  std::uint32_t alice_cash;
  std::uint32_t bob_cash;
  std::uint32_t alice_coins;
  std::size_t alice_cars;
  int engine_level;

  bool operator==(const Ledger&) const = default;
};

void PrintTo(const Ledger& l, std::ostream* os) {
  *os << "alice $" << l.alice_cash << " bob $" << l.bob_cash << " coins " << l.alice_coins << " cars "
      << l.alice_cars << " engine " << l.engine_level;
}

Ledger Read(const FakeCareerBackend& fake) {
  const auto store = fake.Snapshot();
  const auto& alice = store.players.at("alice");
  const auto car =
      std::find_if(alice.cars.begin(), alice.cars.end(), [](const FakeCareerCar& c) { return c.id == kCid; });
  return {alice.cash, store.players.at("bob").cash, alice.coins, alice.cars.size(),
          car == alice.cars.end() ? -1 : car->customization[kEngineLevel]};
}

const Ledger kStart{kAliceCash, kBobCash, kAliceCoins, 1, 1};

// What alice sees after the step: a dialog title, a disconnect, or a fresh profile.
enum class Sees { Dialog, Disconnect, Profile, Nothing };

struct Road {
  std::string name;
  std::string method;
  std::string route;  // the step the backend answers as scripted
  int uses;           // how many of that route's answers are scripted (the first ones)
  std::function<void(const CareerServer&, const CommandPlayer&)> drive;
  Sees refused_sees;
  std::string refused_dialog;
  Ledger refused;  // the accounts after a refusal
  Sees lost_sees;
  std::string lost_dialog;
  Ledger lost;  // the accounts after the step was carried out and its answer lost
};

void Confirm(const CommandPlayer& alice, const std::string& line) {
  alice.Type(line);
  alice.Answer(AwaitDialog(alice, "Confirm Payment").id, 0);
}

void BuyNitro(const CommandPlayer& alice) {
  alice.Type("/shop");
  alice.Answer(AwaitList(alice).info.id, 0, "18", 0);
  alice.Answer(AwaitDialog(alice, "VEK Item Shop: Product").id, 0);
}

std::vector<Road> Roads() {
  const auto engine = [](const CareerServer&, const CommandPlayer& alice) {
    PerformanceCustomizationItem item;
    item.type = kEngine;
    item.new_level = 3;
    alice.client->Send(NotifyVehicleCustomizationUpdated{kCid, {}, {item}});
  };
  return {
      {"customization", "PUT", "/cars/career/{}/{}/customization", 0, engine, Sees::Disconnect, "", kStart,
       Sees::Disconnect, "", Ledger{kAliceCash - kUpgradeCost, kBobCash, kAliceCoins, 1, 3}},
      {"purchase", "POST", "/players/{}/cars/purchase/{}", 0,
       [](const CareerServer&, const CommandPlayer& alice) {
         alice.client->Send(NotifyVehiclePurchased{kStockCid});
       },
       Sees::Nothing, "", kStart, Sees::Profile, "",
       Ledger{kAliceCash - kStockPrice, kBobCash, kAliceCoins, 2, 1}},
      {"sale", "POST", "/players/{}/cars/sell/{}", 0,
       [](const CareerServer&, const CommandPlayer& alice) {
         alice.client->Send(NotifyVehicleSold{static_cast<std::uint32_t>(kCid)});
       },
       Sees::Nothing, "", kStart, Sees::Profile, "", Ledger{kAliceCash, kBobCash, kAliceCoins, 0, -1}},
      {"shop buy", "POST", "/players/{}/premium/purchase_product", 0,
       [](const CareerServer&, const CommandPlayer& alice) { BuyNitro(alice); }, Sees::Dialog,
       "VEK Item Shop: Error", kStart, Sees::Dialog, "VEK Item Shop: Purchase state unknown",
       Ledger{kAliceCash, kBobCash, kAliceCoins - kProductCoins, 1, 1}},
      {"award", "POST", "/players/{}/money/award", 0,
       [](const CareerServer&, const CommandPlayer& alice) { alice.Type("/award bob 5000"); }, Sees::Nothing,
       "", kStart, Sees::Nothing, "", Ledger{kAliceCash, kBobCash + kPaid, kAliceCoins, 1, 1}},
      {"pay take", "POST", "/players/{}/money/take", 0,
       [](const CareerServer&, const CommandPlayer& alice) { Confirm(alice, "/pay bob 5000"); }, Sees::Dialog,
       "Payment failed", kStart, Sees::Dialog, "Payment state unknown",
       Ledger{kAliceCash - kPaid, kBobCash, kAliceCoins, 1, 1}},
      // Only the payee's award is scripted: the refund that follows a refusal reaches the store.
      {"pay award", "POST", "/players/{}/money/award", 1,
       [](const CareerServer&, const CommandPlayer& alice) { Confirm(alice, "/pay bob 5000"); }, Sees::Dialog,
       "Payment failed", kStart, Sees::Dialog, "Payment state unknown",
       Ledger{kAliceCash - kPaid, kBobCash + kPaid, kAliceCoins, 1, 1}},
  };
}

struct Answer {
  std::string name;
  ScriptedAnswer scripted;
  bool lost;  // carried out and its answer lost; else refused
};

void PrintTo(const Road& road, std::ostream* os) {
  *os << road.name;
}

class MoneyRoad : public testing::TestWithParam<Road> {};

TEST_P(MoneyRoad, ARefusalChangesNothingAndALostAnswerIsNeverUndone) {
  const Road& road = GetParam();
  const std::vector<Answer> answers = {
      {"refused in the backend's words",
       {500, R"({"message":"backend says no"})", {}, false, road.uses},
       false},
      {"carried out behind a gateway page", {502, kGatewayPage, {}, true, road.uses}, true},
  };
  for (const Answer& answer : answers) {
    SCOPED_TRACE(answer.name);
    CareerServer server(Accounts());
    const auto alice = JoinAs(server, "alice", true);
    server.Career().Script(road.method, road.route, answer.scripted);
    road.drive(server, alice);
    const Sees sees = answer.lost ? road.lost_sees : road.refused_sees;
    const std::string dialog = answer.lost ? road.lost_dialog : road.refused_dialog;
    switch (sees) {
      case Sees::Dialog:
        EXPECT_NO_THROW(AwaitDialog(alice, dialog));
        break;
      case Sees::Disconnect:
        EXPECT_NO_THROW(AwaitPacket<packets::core::NotifyDisconnect>(*alice.client));
        break;
      case Sees::Profile:
        EXPECT_NO_THROW(AwaitPacket<ProfileDetails>(*alice.client));
        break;
      case Sees::Nothing:
        break;
    }
    if (answer.lost) {
      EXPECT_TRUE(server.WaitForLogLine("has an unknown outcome")) << server.Log();
    }
    EXPECT_TRUE(WaitFor([&] { return Read(server.Career()) == (answer.lost ? road.lost : road.refused); }))
        << testing::PrintToString(Read(server.Career())) << "\n"
        << server.Log();
  }
}

INSTANTIATE_TEST_SUITE_P(Career, MoneyRoad, testing::ValuesIn(Roads()), [](const auto& info) {
  std::string name = info.param.name;
  std::replace(name.begin(), name.end(), ' ', '_');
  return name;
});

}  // namespace money_road_outcome_test
}  // namespace
}  // namespace vek::test

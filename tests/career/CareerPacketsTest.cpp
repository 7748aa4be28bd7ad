// The career packets a client sends from its garage and settings screens, against a whole server
// and the fake career backend: what each answers, logs, or ends, and what never reaches the
// backend.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "career/CareerPacketHandlers.h"
#include "career/CareerServer.h"
#include "core/CoreHandlers.h"
#include "core/LogText.h"
#include "support/HostileLogText.h"
#include "testclient/SignIn.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {
namespace {
namespace career_packets_test {

using namespace packets::career;

// The player's own car id, which exists in the fake store.
constexpr std::uint32_t kCid = 7;
// A car id the player does not own; the expected errors show the backend answering NotFound for
// it.
constexpr std::uint32_t kUnknownCid = 99;
constexpr std::uint32_t kStockCid = 100;
constexpr std::uint32_t kEngine = 4;
// The cash the player starts with. Charges are subtracted from it in the in-order test.
constexpr std::uint32_t kStartCash = 10000;
// The byte offset of the engine's level in the 408-byte car block: 280 + 4 * 4 = 296. The tests
// set and read the engine level through this byte.
constexpr std::size_t kEngineLevel = 280 + 4 * kEngine;

void WritePrices() {
  // Engine prices by level. The in-order test derives its charges from these entries, for example
  // 200 - 100 / 4 = 175 for level 1 to 2.
  std::ofstream("default-tuning-prices.json") << R"({"engine": [0, 100, 200, 400, 800, 1600]})";
}

// Prepares a server whose fake holds stock car 100 and a player "driver" who owns car 7 and has
// kStartCash. Passing false turns the career off for the test that expects nothing to reach the
// backend.
CareerServer::Prepare CareerWithCar(bool enabled = true) {
  return [enabled](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    config.career.enabled = enabled;
    WritePrices();  // the server's working directory while it lives
    fake.Update([](FakeCareerStore& store) {
      store.stock = {{static_cast<std::int32_t>(kStockCid), "stock_car", "default", 1000,
                      std::vector<std::uint8_t>(408)}};
      auto& player = store.AddPlayer("driver");
      player.cash = kStartCash;
      std::vector<std::uint8_t> block(408);
      // The engine starts at level 1, so an upgrade is charged as the new price less a quarter of
      // the old one.
      block[kEngineLevel] = 1;
      player.cars = {{static_cast<std::int32_t>(kCid), "car", block}};
    });
  };
}

// Builds a garage packet with one performance item that sets the engine to the given level and has
// no visual items.
NotifyVehicleCustomizationUpdated EngineTo(std::uint32_t cid, std::uint32_t level) {
  PerformanceCustomizationItem item;
  item.type = kEngine;
  item.new_level = level;
  return {cid, {}, {item}};
}

NotifyPerformanceTuningUpdated Tuning(std::uint32_t cid) {
  NotifyPerformanceTuningUpdated packet;
  packet.cid = cid;
  // A steering value that TuningIsStoredInTheCarsBlock looks for at byte 312 of the stored block.
  packet.tuning.steering = 0.5f;
  return packet;
}

UpdateProfilePreferences Preferences() {
  UpdateProfilePreferences packet;
  // A single music track, so the preferences carry something to store.
  packet.preferences.music_tracks = {{3, 1}};
  return packet;
}

using Sender = std::function<void(testclient::TestClient&)>;
// Wraps a copy of any packet type in a Sender, so cases with different packet types fit in one
// list.
template <class Body>
Sender Sends(Body body) {
  return [body](testclient::TestClient& client) { client.Send(body); };
}

// The result a case expects: a fresh ProfileDetails, no profile at all, or a NotifyDisconnect
// followed by the connection closing.
enum class Answer { Profile, Nothing, Disconnect };

struct OutcomeCase {
  const char* name;
  Sender send;
  std::optional<std::pair<std::string, std::string>> refused;  // method and route answered 500 "down"
  Answer answer;
  std::string text;  // the log line (none for a tuning change), or the disconnect reason
};

// gtest prints a parameter through PrintTo; printing only the name keeps failure output short.
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

// A despawn's profile comes through the player's career queue behind the work already queued, so
// whatever that work sent arrives before it. Returns how many profiles came first.
int ProfilesBeforeDespawn(testclient::TestClient& client) {
  client.Send(packets::carsync::PlayerDespawned{});
  int profiles = 0;
  while (const auto received = client.Receive()) {
    // EnableOnlineCareer is the despawn's answer, so every profile counted before it came from
    // earlier work.
    if (received->Type() == PacketType::EnableOnlineCareer) return profiles;
    if (received->Type() == PacketType::ProfileDetails) ++profiles;
  }
  // The stream ended before the answer arrived.
  throw std::runtime_error("the despawn's answer did not come");
}

class CareerPacketOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(CareerPacketOutcome, AnswersLogsOrDisconnects) {
  const auto& c = GetParam();
  CareerServer server(CareerWithCar());
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  // Takes the sign-in's own profile, so the next ProfileDetails can only come from the packet
  // under test.
  AwaitPacket<ProfileDetails>(*client);
  // The refusal is scripted only after sign-in, so the sign-in's own profile read still succeeds.
  if (c.refused) server.Career().Script(c.refused->first, c.refused->second, {500, R"({"message":"down"})"});
  c.send(*client);
  switch (c.answer) {
    case Answer::Profile:
      AwaitPacket<ProfileDetails>(*client);
      EXPECT_TRUE(server.WaitForLogLine(c.text)) << server.Log();
      break;
    case Answer::Nothing:
      if (!c.text.empty()) {
        EXPECT_TRUE(server.WaitForLogLine(c.text)) << server.Log();
      }
      // Zero profiles before the despawn shows that the packet produced no profile, even though
      // its work has already finished.
      EXPECT_EQ(ProfilesBeforeDespawn(*client), 0);
      break;
    case Answer::Disconnect:
      EXPECT_EQ(AwaitPacket<packets::core::NotifyDisconnect>(*client).body.reason, c.text);
      // The reason must also appear in the server log after a "] " tag.
      EXPECT_TRUE(server.WaitForLogLine("] " + c.text)) << server.Log();
      EXPECT_TRUE(client->WaitClosed());
      break;
  }
}

// Refusing only the profile read lets the packet's own backend call succeed and fails the refresh
// that follows it.
const std::pair<std::string, std::string> kProfileRoute{"GET", "/players/{}/profile"};

// A refused purchase or sale only logs, while a failed profile refresh after either one
// disconnects. A failed customization, even one whose refresh fails, is reported under
// CustomizePlayerVehicleAsync. A preferences store failure only logs. tuning_succeeds waits for a
// startup line, since a tuning change logs nothing of its own.
INSTANTIATE_TEST_SUITE_P(
    Career, CareerPacketOutcome,
    testing::Values(
        OutcomeCase{"purchase_succeeds", Sends(NotifyVehiclePurchased{kStockCid}), std::nullopt,
                    Answer::Profile, "purchased stock vehicle (stock_cid=100)"},
        OutcomeCase{"purchase_refused", Sends(NotifyVehiclePurchased{kStockCid}),
                    std::pair<std::string, std::string>{"POST", "/players/{}/cars/purchase/{}"},
                    Answer::Nothing,
                    "[packets::career::NotifyVehiclePurchased] PurchasePlayerVehicleAsync failed: "
                    "InternalError (down)"},
        OutcomeCase{"purchase_refresh_fails", Sends(NotifyVehiclePurchased{kStockCid}), kProfileRoute,
                    Answer::Disconnect, "RequestOnlineProfileDetailsAsync failed: InternalError (down)"},
        OutcomeCase{"sale_succeeds", Sends(NotifyVehicleSold{kCid}), std::nullopt, Answer::Profile,
                    "sold career vehicle (career_cid=7)"},
        OutcomeCase{
            "sale_refused", Sends(NotifyVehicleSold{kUnknownCid}), std::nullopt, Answer::Nothing,
            "[packets::career::NotifyVehicleSold] SellPlayerVehicleAsync failed: NotFound (No such car)"},
        OutcomeCase{"sale_refresh_fails", Sends(NotifyVehicleSold{kCid}), kProfileRoute, Answer::Disconnect,
                    "RequestOnlineProfileDetailsAsync failed: InternalError (down)"},
        OutcomeCase{
            "customization_succeeds", Sends(EngineTo(kCid, 3)), std::nullopt, Answer::Profile,
            "bought performance parts (cid=7 num_perf=1 num_visual=0 visual_cart=[] perf_cart=[Engine "
            "3->$0 ])"},
        OutcomeCase{"customization_fails", Sends(EngineTo(kUnknownCid, 3)), std::nullopt, Answer::Disconnect,
                    "CustomizePlayerVehicleAsync failed: NotFound (No such car)"},
        OutcomeCase{"customization_refresh_fails", Sends(EngineTo(kCid, 3)), kProfileRoute,
                    Answer::Disconnect, "CustomizePlayerVehicleAsync failed: InternalError (down)"},
        OutcomeCase{
            "customization_refused_level", Sends(EngineTo(kCid, 5)), std::nullopt, Answer::Disconnect,
            "CustomizePlayerVehicleAsync failed: InvalidData (Invalid new_level on part 'Engine' (5 > 4))"},
        OutcomeCase{"preferences_stored", Sends(Preferences()), std::nullopt, Answer::Nothing,
                    "updated online profile preferences"},
        OutcomeCase{"preferences_store_fails", Sends(Preferences()),
                    std::pair<std::string, std::string>{"PUT", "/players/{}/data/{}"}, Answer::Nothing,
                    "NotifyMelovoxPreferencesChangedAsync => Failed to update preference data"},
        OutcomeCase{"tuning_succeeds", Sends(Tuning(kCid)), std::nullopt, Answer::Nothing,
                    "Loaded command module"},
        OutcomeCase{"tuning_fails", Sends(Tuning(kUnknownCid)), std::nullopt, Answer::Disconnect,
                    "UpdatePlayerPerformanceTuningAsync failed: NotFound (No such car)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The cart shows what the client claims it paid, wrapped as the client's unsigned numbers wrap;
// a part name cannot break the line.
TEST(CareerPackets, TheCartLineShowsTheClaimedPricesOnOneLine) {
  CareerServer server(CareerWithCar());
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<ProfileDetails>(*client);
  VisualCustomizationItem spoiler;
  spoiler.index = 44;
  spoiler.new_name = "SPOILER_A\n[info] forged";
  spoiler.price = 500;
  spoiler.trade_in = 100;
  PerformanceCustomizationItem engine;
  engine.type = kEngine;
  engine.new_level = 3;
  engine.price = 100;
  engine.trade_in = 300;
  client->Send(NotifyVehicleCustomizationUpdated{kCid, {spoiler}, {engine}});
  // The visual cart shows 500 - 100 = 400, and the newline in the name appears as a backslash and
  // n. The performance cart shows 100 - 300, which wraps in 32 bits to 4294967296 - 200 =
  // 4294967096.
  EXPECT_TRUE(server.WaitForLogLine(
      "'driver'@1 bought performance parts (cid=7 num_perf=1 num_visual=1 visual_cart=[SPOILER_A\\n[info] "
      "forged->$400 ] perf_cart=[Engine 3->$4294967096 ])"))
      << server.Log();
}

class HostilePartName : public testing::TestWithParam<HostileLogText> {};

// The part name reaches the log only in the refusal of a level beyond the slot's price list.
TEST_P(HostilePartName, IsEscapedInTheRefusalLine) {
  const HostileLogText& hostile = GetParam();
  CareerServer server([](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    // Reuses the standard setup, then overwrites the price file with one that also lists two
    // spoiler prices.
    CareerWithCar()(config, fake);
    std::ofstream("default-tuning-prices.json")
        << R"({"engine": [0, 100, 200, 400, 800, 1600], "spoilers": [0, 50]})";
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<ProfileDetails>(*client);
  VisualCustomizationItem part;
  part.index = 44;
  part.new_name = hostile.text;
  // A level far beyond the spoiler list, which forces the refusal that quotes the part name.
  part.new_level = 1000;
  client->Send(NotifyVehicleCustomizationUpdated{kCid, {part}, {}});
  AwaitPacket<packets::core::NotifyDisconnect>(*client);
  EXPECT_TRUE(
      server.WaitForLogLine("CustomizePlayerVehicleAsync failed: InvalidData (Invalid new_level on part '" +
                            server::EscapeLogText(hostile.text) + "' (1000 > 2))"))
      << server.Log();
  const std::string log = server.Log();
  // The whole log is checked, not just the refusal line, for a forged line or a raw control byte.
  EXPECT_FALSE(HasForgedLine(log)) << log;
  EXPECT_FALSE(HasRawControlByte(log)) << log;
}

INSTANTIATE_TEST_SUITE_P(EachText, HostilePartName, testing::ValuesIn(HostileLogTexts()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CareerPackets, AStockCarOutsideThePlayersCategoriesIsNeverSold) {
  CareerServer server([](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    CareerWithCar()(config, fake);
    fake.Update([](FakeCareerStore& store) {
      // A cheap stock car in category "special", which the player is not offered.
      store.stock.push_back({101, "special_car", "special", 10, std::vector<std::uint8_t>(408)});
    });
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<ProfileDetails>(*client);
  client->Send(NotifyVehiclePurchased{101});
  EXPECT_TRUE(
      server.WaitForLogLine("[packets::career::NotifyVehiclePurchased] PurchasePlayerVehicleAsync failed: "
                            "InvalidData (Stock vehicle "
                            "101 is not offered to this player)"))
      << server.Log();
  const auto journal = server.Career().Journal();
  // The refusal happens before the purchase route, so no purchase request was sent at all.
  EXPECT_TRUE(std::none_of(journal.begin(), journal.end(), [](const FakeCareerRequest& r) {
    return r.target.find("/cars/purchase/") != std::string::npos;
  }));
  // The player still owns only the one car.
  EXPECT_EQ(server.Career().Snapshot().players.at("driver").cars.size(), 1u);
  // A car of the player's own category is still sold.
  client->Send(NotifyVehiclePurchased{kStockCid});
  AwaitPacket<ProfileDetails>(*client);
  EXPECT_EQ(server.Career().Snapshot().players.at("driver").cars.size(), 2u);
}

TEST(CareerPackets, TuningIsStoredInTheCarsBlock) {
  CareerServer server(CareerWithCar());
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<ProfileDetails>(*client);
  client->Send(Tuning(kCid));
  // The despawn's answer waits behind the tuning work, so when it arrives the block is stored, and
  // the tuning change sent no profile.
  EXPECT_EQ(ProfilesBeforeDespawn(*client), 0);
  const auto block = server.Career().Snapshot().players.at("driver").cars.at(0).customization;
  float steering = 0;
  // The float is copied out of the byte buffer, not read through a cast pointer.
  std::memcpy(&steering, block.data() + 312, sizeof steering);
  EXPECT_EQ(steering, 0.5f);
  // Tuning leaves the engine level byte as it was.
  EXPECT_EQ(block[kEngineLevel], 1);
}

TEST(CareerPackets, TwoChangesOfOneCarAreBothChargedAndAppliedInOrder) {
  CareerServer server(CareerWithCar());
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  AwaitPacket<ProfileDetails>(*client);
  client->Send(EngineTo(kCid, 2));
  client->Send(EngineTo(kCid, 3));
  // One profile comes back for each change; the second one reflects both charges.
  AwaitPacket<ProfileDetails>(*client);
  const auto last = AwaitPacket<ProfileDetails>(*client).body;
  // Level 1 to 2 costs 200 - 100 / 4, then 2 to 3 costs 400 - 200 / 4.
  constexpr std::uint32_t kCharged = 175 + 350;
  EXPECT_EQ(last.cash, kStartCash - kCharged);
  const auto player = server.Career().Snapshot().players.at("driver");
  EXPECT_EQ(player.cash, kStartCash - kCharged);
  // The level ends at 3, so the second change was applied after the first.
  EXPECT_EQ(player.cars.at(0).customization[kEngineLevel], 3);
}

// True when any journalled request targets a player or a career car route; requests to other
// routes do not count.
bool ReachedAPlayer(const FakeCareerBackend& fake) {
  const auto journal = fake.Journal();
  return std::any_of(journal.begin(), journal.end(), [](const FakeCareerRequest& r) {
    return r.target.find("/players/") != std::string::npos ||
           r.target.find("/cars/career/") != std::string::npos;
  });
}

const std::vector<Sender>& EveryCareerPacket() {
  // One sender for each career packet type, built once and shared by both tests below.
  static const std::vector<Sender> senders = {Sends(NotifyVehiclePurchased{kStockCid}),
                                              Sends(NotifyVehicleSold{kCid}), Sends(EngineTo(kCid, 3)),
                                              Sends(Preferences()), Sends(Tuning(kCid))};
  return senders;
}

TEST(CareerPackets, WithTheCareerOffNothingReachesTheBackend) {
  CareerServer server(CareerWithCar(false));
  auto client = server.Connect();
  testclient::SignIn(*client, "driver");
  for (const auto& send : EveryCareerPacket()) send(*client);
  // The chat line is handled after the career packets: once it is back, they were dropped.
  client->Send(packets::chat::ChatMessage{"after the garage"});
  while (const auto received = client->Receive()) {
    // Neither a profile nor a disconnect may come back for a career packet while the career is
    // off.
    ASSERT_NE(received->Type(), PacketType::ProfileDetails);
    ASSERT_NE(received->Type(), PacketType::NotifyDisconnect);
    if (received->Type() == PacketType::ChatMessage &&
        received->Decode<packets::chat::ChatMessage>().message == "after the garage") {
      break;
    }
  }
  EXPECT_FALSE(ReachedAPlayer(server.Career()));
}

TEST(CareerPackets, AConnectionNotSignedInIsClosedAndNothingReachesTheBackend) {
  CareerServer server(CareerWithCar());
  for (const auto& send : EveryCareerPacket()) {
    // Each packet gets a fresh connection that never signs in, so the first career packet alone
    // must close it.
    auto client = server.Connect();
    send(*client);
    EXPECT_TRUE(client->WaitClosed());
  }
  EXPECT_FALSE(ReachedAPlayer(server.Career()));
}

TEST(CareerPackets, EveryHandlerNeedsASignedInPlayerAndRunsOnTheConnectionsStrand) {
  // Checks the handler registry directly, with no server running.
  rivo::HandlerSystem handlers(server::SignedPlayerGate());
  server::RegisterCareerHandlers(handlers, server::CareerArea{});
  for (const PacketType type :
       {PacketType::NotifyVehiclePurchased, PacketType::NotifyVehicleSold,
        PacketType::NotifyVehicleCustomizationUpdated, PacketType::UpdateProfilePreferences,
        PacketType::NotifyPerformanceTuningUpdated}) {
    const auto* handler = handlers.Find(type);
    ASSERT_NE(handler, nullptr) << static_cast<std::uint32_t>(type);
    // Every career packet type must be registered, need a signed-in session and run on the
    // connection's strand.
    EXPECT_EQ(handler->Policy().session, rivo::Session::SignedIn);
    EXPECT_EQ(handler->Policy().runs_on, rivo::RunsOn::Strand);
  }
}

}  // namespace career_packets_test
}  // namespace
}  // namespace vek::test

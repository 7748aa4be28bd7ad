// The career part of the sign-in, against a whole server and the fake career backend: the
// profile the client receives, the greeting or the blacklist status, the greeting's buttons, a
// failing profile and a stalled player.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

#include "career/CareerServer.h"
#include "career/OnlineCareerService.h"
#include "career/ProgressionDocument.h"
#include "chat/CommandService.h"
#include "core/NetworkService.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/career.h"
#include "wire/packets/chat.h"
#include "wire/packets/ui.h"

namespace vek::test {
namespace {
namespace career_sign_in_test {

using packets::career::OwnedMarker;
using packets::career::ProfileDetails;
using packets::ui::ShowMessageDialog;

// The data keys the career stores per player, as strings for the fake store's map and the
// journal's path segments.
const std::string kProgressionKey(career::kProgressionDataKey);
const std::string kWelcomeKey(career::kWelcomeMessageSkippedDataKey);

// A customization block of the given size, byte i being i*7 modulo 256; for example, byte 37 is
// 259 - 256 = 3. The profile test keeps the 408-byte block and drops the 407-byte one.
std::vector<std::uint8_t> Block(std::size_t size) {
  std::vector<std::uint8_t> block(size);
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::uint8_t>(i * 7);
  return block;
}

// Sends a chat line and reads until its echo: everything the server sent before it is in order
// behind it. Returns the types of the packets that came before the echo.
std::vector<PacketType> ChatBarrier(testclient::TestClient& client, const std::string& text) {
  client.Send(packets::chat::ChatMessage{text});
  std::vector<PacketType> before;
  // Receive returning empty ends the loop, and the throw then fails the test.
  while (const auto received = client.Receive()) {
    if (received->Type() == PacketType::ChatMessage &&
        received->Decode<packets::chat::ChatMessage>().message == text) {
      return before;
    }
    before.push_back(received->Type());
  }
  throw std::runtime_error("the chat line did not come back");
}

template <class T>
bool Contains(const std::vector<T>& items, const T& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

// Needed for string literals: with only the template, T would be deduced as std::string from the
// vector and as a char pointer from the literal, and the call would not compile.
bool Contains(const std::vector<std::string>& items, const char* item) {
  return Contains(items, std::string(item));
}

// Sends a chat line and reads until its echo; returns the titles of the dialogs shown before it.
std::vector<std::string> DialogsBefore(testclient::TestClient& client, const std::string& text) {
  // Unlike ChatBarrier, a missing echo is recorded as a failure and the titles seen so far are
  // returned.
  client.Send(packets::chat::ChatMessage{text});
  std::vector<std::string> titles;
  while (const auto received = client.Receive()) {
    if (received->Type() == PacketType::ChatMessage &&
        received->Decode<packets::chat::ChatMessage>().message == text) {
      return titles;
    }
    if (received->Type() == PacketType::ShowMessageDialog) {
      titles.emplace_back(received->Decode<ShowMessageDialog>().info.title);
    }
  }
  ADD_FAILURE() << "no echo of '" << text << "'";
  return titles;
}

// Waits until the career work queued for the player so far has run.
void DrainCareerWork(const CareerServer& server, const std::string& username) {
  std::promise<void> drained;
  // The task sets the promise, so the wait ends when the service reaches it; the test fails after
  // 30 seconds.
  server.Services().career->RunTask(username, [&] { drained.set_value(); });
  ASSERT_EQ(drained.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

// alice has a stored progression document and welcome key, a stock list of two categories, and
// cars and markers that are partly unusable; the profile must show only what is usable.
TEST(CareerSignIn, AReturningPlayerGetsTheStoredProfileAndTheBlacklistStatus) {
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) {
      store.stock = {{100, "stock_default", "default", 5000, {}},
                     {101, "stock_premium", "premium", 9000, {}}};
      auto& alice = store.AddPlayer("alice");
      alice.cash = 1234;
      alice.bounty = 55;
      alice.race_bin = 9;  // the progression document's level wins
      alice.selected_cid = 8;
      // Car 7's 408-byte block is kept and car 8's 407-byte one dropped, yet car 8 stays selected.
      alice.cars = {{7, "car_full", Block(408)}, {8, "car_short", Block(407)}};
      // Only exact kind names survive: the lowercase "brakes" and the unknown "Bogus" are left
      // out, so two owned markers remain, with their params 3 and 2.
      alice.markers = {{1, "None", 3}, {2, "Brakes", 2}, {3, "brakes", 9}, {4, "Bogus", 1}};
      alice.data[kProgressionKey] =
          career::WriteProgressionDocument(server::CareerProgressionExtendedData{12, 1, 2, 8, 16, 30, 60, 1});
      alice.data[kWelcomeKey] = "0";
    });
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "alice");
  const auto profile = AwaitPacket<ProfileDetails>(*client).body;
  EXPECT_EQ(profile.cash, 1234u);
  EXPECT_EQ(profile.bounty, 55u);
  EXPECT_EQ(profile.race_bin, 12u);
  EXPECT_EQ(profile.owned_cars.selected_cid, 8u) << "it may name a car left out";
  ASSERT_EQ(profile.owned_cars.cars.size(), 1u);
  EXPECT_EQ(profile.owned_cars.cars[0].cid, 7u);
  EXPECT_TRUE(profile.owned_cars.cars[0].customization.has_value());
  EXPECT_EQ(profile.owned_markers, (std::vector<OwnedMarker>{{0, 3}, {1, 2}}));
  // The roles stub answers 404, so alice has no role and gets only the default stock car 100, sent
  // without customization.
  ASSERT_EQ(profile.stock_cars.size(), 1u) << "a player without a role sees the default stock";
  EXPECT_EQ(profile.stock_cars[0].cid, 100u);
  EXPECT_FALSE(profile.stock_cars[0].customization.has_value());
  EXPECT_EQ(AwaitPacket<ShowMessageDialog>(*client).body.info.title, "Blacklist Info")
      << "a returning player gets the blacklist status, not the greeting";
  // The career command module is loaded only with the career on; the refused-stock test checks its
  // absence.
  EXPECT_TRUE(server.WaitForLogLine("vek::CoreServer => Loaded command module 'Online Career Commands'"));
}

// bob has no stored data: his profile reads bin 15, he gets the greeting, and a progression
// document is written for him.
TEST(CareerSignIn, ANewPlayerIsStoredAndGreeted) {
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) { store.AddPlayer("bob"); });
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "bob");
  // Both players without a progression document start at bin 15, the number the greeting names
  // too.
  EXPECT_EQ(AwaitPacket<ProfileDetails>(*client).body.race_bin, 15u);
  const auto dialog = AwaitPacket<ShowMessageDialog>(*client).body.info;
  EXPECT_EQ(dialog.title, "New Player");
  // rfind at position 0 tests that the description starts with the welcome line.
  EXPECT_EQ(std::string(dialog.description).rfind("Welcome to Hexwarden Online, bob!\n\n", 0), 0u);
  EXPECT_NE(std::string(dialog.description).find("You are currently on Blacklist #15. "), std::string::npos);
  // No link is configured, so the greeting carries only its two closing buttons.
  ASSERT_EQ(dialog.buttons.size(), 2u);
  EXPECT_EQ(dialog.buttons[0], " - Close & Go to Item Shop -");
  EXPECT_EQ(dialog.buttons[1], " - Don't show again - ");

  const auto journal = server.Career().Journal();
  // The write of the progression document is the PUT whose last path segment is its key.
  const auto put = std::find_if(journal.begin(), journal.end(), [](const FakeCareerRequest& r) {
    return r.method == "PUT" && r.Segments().back() == kProgressionKey;
  });
  ASSERT_NE(put, journal.end());
  // The stored document starts bob at bin 15 with no races played; max_bin and the two goals are
  // fixed values here.
  EXPECT_EQ(put->body,
            R"({"current_bin":15,"current_bin_races_played":0,"current_bin_races_won":0,"max_bin":1,)"
            R"("next_bin_plays_goal":6,"next_bin_wins_goal":3,"total_races_played":0,"total_races_won":0})");
}

// The greeting's links come from the career section; each one left empty leaves its button out,
// and the other buttons keep their meaning.
struct ButtonCase {
  std::string name;
  std::string community;
  std::string supporters;
  std::vector<std::string> buttons;
  // answer is the index of the pressed button among those shown; opens_shop says the item shop's
  // wait dialog must follow, and stores_key says the welcome key must be stored as "1".
  std::uint32_t answer;
  bool opens_shop;
  bool stores_key;
};

class WelcomeButton : public testing::TestWithParam<ButtonCase> {};

TEST_P(WelcomeButton, DoesWhatItSays) {
  const auto& c = GetParam();
  CareerServer server([&](server::CoreServerConfig& config, FakeCareerBackend& fake) {
    config.career.communityPage = c.community;
    config.career.supporterPage = c.supporters;
    fake.Update([](FakeCareerStore& store) { store.AddPlayer("carol"); });
  });
  auto client = server.Connect();
  testclient::SignIn(*client, "carol");
  // The greeting is the first dialog the new player sees; its buttons depend on the configured
  // links.
  const auto dialog = AwaitPacket<ShowMessageDialog>(*client).body.info;
  EXPECT_EQ(std::vector<std::string>(dialog.buttons.begin(), dialog.buttons.end()), c.buttons);
  // The answer counts from the first shown button, so the shop is index 2 with both links, 1 with
  // only the supporters link and 0 with none.
  client->Send(packets::ui::DialogResponse{dialog.id, c.answer, "", 0});
  // The chat echo collects the dialogs sent in answer; draining then waits for the stored key
  // before the store is read.
  const auto shown = DialogsBefore(*client, "answered");
  DrainCareerWork(server, "carol");
  EXPECT_EQ(Contains(shown, "VEK Item Shop: Please wait"), c.opens_shop);
  const auto data = server.Career().Snapshot().players.at("carol").data;
  EXPECT_EQ(data.contains(kWelcomeKey), c.stores_key);
  if (c.stores_key) {
    // The shop and the don't-show buttons both store "1"; the link buttons store nothing.
    EXPECT_EQ(data.at(kWelcomeKey), "1");
  }
}

const std::string kCommunity = "$LINK:[https://community.example.test/invite]Our Community";
const std::string kSupporters = "$LINK:[https://example.test/supporters]Our Supporter Page";
const std::string kShop = " - Close & Go to Item Shop -";
const std::string kDontShow = " - Don't show again - ";

INSTANTIATE_TEST_SUITE_P(
    Career, WelcomeButton,
    testing::Values(ButtonCase{"both_links_community",
                               "https://community.example.test/invite",
                               "https://example.test/supporters",
                               {kCommunity, kSupporters, kShop, kDontShow},
                               0,
                               false,
                               false},
                    ButtonCase{"both_links_supporters",
                               "https://community.example.test/invite",
                               "https://example.test/supporters",
                               {kCommunity, kSupporters, kShop, kDontShow},
                               1,
                               false,
                               false},
                    ButtonCase{"both_links_shop",
                               "https://community.example.test/invite",
                               "https://example.test/supporters",
                               {kCommunity, kSupporters, kShop, kDontShow},
                               2,
                               true,
                               true},
                    ButtonCase{"both_links_dont_show",
                               "https://community.example.test/invite",
                               "https://example.test/supporters",
                               {kCommunity, kSupporters, kShop, kDontShow},
                               3,
                               false,
                               true},
                    ButtonCase{"supporters_only_link",
                               "",
                               "https://example.test/supporters",
                               {kSupporters, kShop, kDontShow},
                               0,
                               false,
                               false},
                    ButtonCase{"supporters_only_shop",
                               "",
                               "https://example.test/supporters",
                               {kSupporters, kShop, kDontShow},
                               1,
                               true,
                               true},
                    ButtonCase{"no_links_shop", "", "", {kShop, kDontShow}, 0, true, true},
                    ButtonCase{"no_links_dont_show", "", "", {kShop, kDontShow}, 1, false, true}),
    [](const auto& info) { return info.param.name; });

// A profile answered with 500 is logged as InternalError; the connection must still lose its
// timeout exemption and get EnableOnlineCareer, but no profile and no dialog.
TEST(CareerSignIn, AFailingProfileStillEndsTheTimeoutExemption) {
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) { store.AddPlayer("dave"); });
  });
  server.Career().Script("GET", "/players/{}/profile", {500, R"({"message":"profile store down"})"});
  auto client = server.Connect();
  const auto signed_in = testclient::SignIn(*client, "dave");
  EXPECT_TRUE(server.WaitForLogLine(
      "[packets::login::HandshakeRequest] RequestOnlineProfileDetailsAsync failed: InternalError ("));
  const auto connection = server.Services().network->GetConnectionById(signed_in.id);
  ASSERT_TRUE(connection);
  // WaitFor retries the check, as the exemption may end only after SignIn returns.
  EXPECT_TRUE(
      WaitFor([&] { return !connection->HasComponent<server::components::DisableTimeoutsComponent>(); }));
  // Packets are listed up to the echo of a chat line, so the absence checks cover everything the
  // server sent until then.
  const auto before = ChatBarrier(*client, "still here");
  EXPECT_TRUE(Contains(before, PacketType::EnableOnlineCareer));
  EXPECT_FALSE(Contains(before, PacketType::ProfileDetails));
  EXPECT_FALSE(Contains(before, PacketType::ShowMessageDialog));
}

TEST(CareerSignIn, AStalledPlayerHoldsNeitherOtherProfilesNorChat) {
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Update([](FakeCareerStore& store) {
      store.AddPlayer("slow");
      store.AddPlayer("fast");
    });
  });
  // The fake holds slow's requests until ReleasePlayer; the journal wait makes sure slow's career
  // work is already stuck before fast signs in.
  server.Career().HoldPlayer("slow");
  auto slow = server.Connect();
  testclient::SignIn(*slow, "slow");
  ASSERT_TRUE(WaitFor([&] {
    const auto journal = server.Career().Journal();
    return std::any_of(journal.begin(), journal.end(), [](const FakeCareerRequest& r) {
      return r.target.find("/players/slow/") != std::string::npos;
    });
  }));
  auto fast = server.Connect();
  testclient::SignIn(*fast, "fast");
  // fast's profile and a chat line to slow both get through while slow's request is held; only
  // after the release does slow get its profile.
  EXPECT_EQ(AwaitPacket<ProfileDetails>(*fast).body.race_bin, 15u);
  fast->Send(packets::chat::ChatMessage{"anyone there?"});
  EXPECT_EQ(AwaitPacket<packets::chat::ChatMessage>(*slow).body.message, "anyone there?");
  server.Career().ReleasePlayer("slow");
  EXPECT_EQ(AwaitPacket<ProfileDetails>(*slow).body.race_bin, 15u);
}

TEST(CareerSignIn, ARefusedStockListLeavesTheServerWithoutCareer) {
  // A 401 for the stock list disables the career at start-up: the error is logged, the career
  // commands are not loaded, and a signing-in player gets no EnableOnlineCareer.
  CareerServer server([](server::CoreServerConfig&, FakeCareerBackend& fake) {
    fake.Script("GET", "/cars/stock", {401, R"({"message":"Bad token"})"});
  });
  EXPECT_TRUE(
      server.WaitForLogLine("vek::OnlineCareerService => Failed to get stock cars (error=Unauthorized "
                            "message='Bad token') - disabling "
                            "online career."));
  EXPECT_EQ(server.Log().find("Loaded command module 'Online Career Commands'"), std::string::npos);
  auto client = server.Connect();
  testclient::SignIn(*client, "erin");
  EXPECT_FALSE(Contains(ChatBarrier(*client, "no career"), PacketType::EnableOnlineCareer));
}

}  // namespace career_sign_in_test
}  // namespace
}  // namespace vek::test

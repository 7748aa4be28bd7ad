// A /ban typed while its player is signing in, through the real server: the sign-in is held at the
// roles service, after its own ban check and before it joins the game, while the ban is written.
// Either the sign-in sees the ban or the ban sees the player: he never plays on, and his next
// sign-ins are refused as banned, not as "already connected".
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "login/BanScenarioServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/core.h"

namespace vek::startup_test {
namespace {
namespace ban_during_sign_in_test {

using Lines = BanScenarioServer::Lines;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::vector<std::uint8_t> kKidMachine = Machine(0xC1);

class BanDuringSignIn : public ::testing::Test, public BanScenarioServer {
 protected:
  BanDuringSignIn() : BanScenarioServer({{"boss", "2"}, {"kid", "0"}}) {}
};

TEST_F(BanDuringSignIn, APlayerSigningInAsHisBanIsWrittenIsKeptOut) {
  // Known from a sign-in before, so that the ban finds his name while he is not online.
  auto before = SignIn("kid", kHome, kKidMachine);
  ASSERT_NE(before, nullptr) << Log();
  Leave(before, "kid");
  auto boss = SignIn("boss", kAway, Machine(0xB0));
  ASSERT_NE(boss, nullptr) << Log();

  Roles().HoldRequests();
  auto kid = Connect(kHome);
  kid->Send(testclient::Handshake(testclient::SignInRequest{"kid", kScenarioPassword, kKidMachine}));
  ASSERT_TRUE(test::WaitFor([&] { return Roles().Held() == 1; })) << Log();

  EXPECT_EQ(Answer(*boss, "/ban kid griefing"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 3 ban records added",
                   "Names banned: [kid]"}));
  Roles().Release();

  // Refused, or let in and then put out at once: either way told that he is banned.
  try {
    testclient::AwaitSignIn(*kid);
    EXPECT_EQ(Next<packets::core::NotifyDisconnect>(*kid).reason, BannedFor("griefing"));
  } catch (const testclient::SignInRefused& refused) {
    EXPECT_EQ(std::string(refused.what()), BannedFor("griefing"));
  }
  EXPECT_TRUE(kid->WaitClosed());
  EXPECT_EQ(Outcome("kid", kHome, kKidMachine), BannedFor("griefing")) << Log();
}

}  // namespace ban_during_sign_in_test
}  // namespace
}  // namespace vek::startup_test

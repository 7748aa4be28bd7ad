// A /ban whose player signs in between its first look for him and its writes, through the whole
// server: the ban is held at the ban store before anything is written, so that his sign-in passes
// its ban checks and he joins the game. Once its records are written the /ban looks for him again
// and puts him out, and his next sign-in is refused.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "admincmd/CommandTestServer.h"
#include "admincmd/HeldBanStore.h"
#include "core/PlayerService.h"
#include "support/OwnArrival.h"
#include "support/PlayerComponents.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace ban_while_its_player_joins_test {

using Lines = std::vector<std::string>;
using Client = ChatTestServer::Client;

const std::string kHome = "127.0.0.5";
const std::vector<std::uint8_t> kKidsMachine(16, 0xC1);

// The reason of the disconnect the client is told of, passing over everything else; empty when
// none comes in the client's time-out.
std::string DisconnectReason(testclient::TestClient& client) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) return "";
    if (packet->Type() == packets::core::NotifyDisconnect::packet_type) {
      return packet->Decode<packets::core::NotifyDisconnect>().reason;
    }
  }
}

class BanWhileItsPlayerJoins : public ::testing::Test {
 protected:
  BanWhileItsPlayerJoins() : server_(HoldingBans()) {}
  // A /ban still held would keep a worker of the server's stop waiting.
  ~BanWhileItsPlayerJoins() override {
    if (held_) held_->Release();
  }

  WholeServerOptions HoldingBans() {
    WholeServerOptions options;
    options.moderation_bans = [this](std::shared_ptr<server::BanService> bans) {
      held_ = std::make_shared<HeldBanStore>(std::move(bans));
      return held_;
    };
    return options;
  }

  Client Admin() {
    testclient::ClientOptions options;
    options.passed_over = {packets::players::PlayerJoined::packet_type,
                           packets::players::PlayerLeft::packet_type};
    return server_.Chat().Connect("admin", PlayerComponents::Admin(), options);
  }

  // kid signs in from his home on his machine; handed over once his own arrival has come, that is
  // once his sign-in has ended.
  Client KidSignsIn() {
    Client kid = server_.Chat().Connect(std::nullopt, {}, testclient::From(kHome));
    const testclient::SignedIn signed_in =
        testclient::SignIn(*kid.tcp, testclient::SignInRequest{"kid", "", kKidsMachine});
    EXPECT_TRUE(AwaitOwnArrival(*kid.tcp, signed_in.id)) << "kid was answered but never joined the game";
    return kid;
  }

  bool KidOnline() { return server_.Chat().Players()->FindPlayerByName("kid") != nullptr; }

  // Declared before the server, which makes it.
  std::shared_ptr<HeldBanStore> held_;
  CommandTestServer server_;
};

TEST_F(BanWhileItsPlayerJoins, ThePlayerIsPutOutOnceTheBanIsWritten) {
  // Known from a sign-in before, so that the ban finds his name while he is not online.
  Client before = KidSignsIn();
  before.tcp->Close();
  ASSERT_TRUE(WaitFor([&] { return !KidOnline(); }));
  Client admin = Admin();

  held_->Hold();
  ChatTestServer::Say(admin, "/ban kid griefing");
  ASSERT_TRUE(held_->WaitHeld()) << "the /ban never reached the ban store";
  // Nothing is written yet: his sign-in passes its ban checks, and he plays.
  Client kid = KidSignsIn();
  ASSERT_TRUE(KidOnline());
  held_->Release();

  EXPECT_EQ(server_.Answer(admin),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 3 ban records added",
                   "Names banned: [kid]"}));
  ASSERT_EQ(DisconnectReason(*kid.tcp), "IS/Dravlok invoked");
  EXPECT_TRUE(kid.tcp->WaitClosed());
  ASSERT_TRUE(WaitFor([&] { return !KidOnline(); }));

  Client again = server_.Chat().Connect(std::nullopt, {}, testclient::From(kHome));
  try {
    testclient::SignIn(*again.tcp, testclient::SignInRequest{"kid", "", kKidsMachine});
    ADD_FAILURE() << "kid signed straight back in";
  } catch (const testclient::SignInRefused& refused) {
    EXPECT_EQ(std::string(refused.what()),
              "\nYou are banned from this server!\nLatest ban reason: 'griefing'");
  }
}

}  // namespace ban_while_its_player_joins_test
}  // namespace
}  // namespace vek::test

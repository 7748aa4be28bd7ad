// A connection that ends while its sign-in is under way (a kick, a ban, the client going away)
// must not leave the others with a departure of a player they never saw arrive, nor with an
// arrival of a player who is gone: they hear of such a player not at all. A player who did get in
// is announced arriving, then leaving, once each.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "login/SignInRegistry.h"
#include "login/SignInServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::test {
namespace {
namespace kick_during_sign_in_test {

void AuthenticationOff(server::CoreServerConfig& config, SignInServer&) {
  config.auth.enabled = false;
}

// The server's side of the client's connection, once the server has listed it.
std::shared_ptr<rivo::DualConnection> ServerSideOf(const SignInServer& server,
                                                   const testclient::TestClient& client) {
  const unsigned short port = client.LocalTcpEndpoint().port();
  std::shared_ptr<rivo::DualConnection> found;
  WaitFor([&] {
    for (const auto& connection : server.Services().network->Connections()) {
      const auto remote = connection->GetStreamClient()->RemoteEndpoint();
      if (remote && remote->port() == port) found = connection;
    }
    return found != nullptr;
  });
  return found;
}

// A player who signs in after the events under test: the next thing the bystander hears of
// anybody must be this arrival.
void ExpectNextArrivalIsMarker(SignInServer& server, testclient::TestClient& bystander) {
  auto marker = server.Connect();
  testclient::SignIn(*marker, "marker");
  const auto joined = bystander.Expect<packets::players::PlayerJoined>();
  EXPECT_EQ(joined.body.name, "marker") << "nothing was said of the player whose sign-in was cut off";
}

// Telemetry hears no more of such a player than the others do: once the marker's arrival has been
// posted, whatever was queued of the player before it has been posted too.
void ExpectTelemetryNeverNamed(SignInServer& server, const std::string& name) {
  const auto marker_posted = [&] {
    for (const auto& post : server.Telemetry().Posts()) {
      if (post.path.ends_with("/player_connected") && post.body.find("\"marker\"") != std::string::npos)
        return true;
    }
    return false;
  };
  ASSERT_TRUE(WaitFor(marker_posted));
  for (const auto& post : server.Telemetry().Posts()) {
    EXPECT_EQ(post.body.find("\"" + name + "\""), std::string::npos) << post.path << " " << post.body;
  }
}

class KickDuringSignIn : public ::testing::Test {
 protected:
  KickDuringSignIn() {
    testclient::SignIn(*bystander_, "bystander");
    bystander_->Expect<packets::players::PlayerJoined>();
  }

  server::PlayerService& Players() { return *server_.Services().players; }

  SignInServer server_{&AuthenticationOff};
  std::unique_ptr<testclient::TestClient> bystander_ = server_.Connect();
};

// The kick lands after the sign-in has made the connection a player and before the others are
// told: the steps of the handshake are taken here one by one, with the kick in between.
TEST_F(KickDuringSignIn, AKickBetweenSignInAndTheJoinBroadcastIsNeverAnnounced) {
  auto victim = server_.Connect();
  const auto connection = ServerSideOf(server_, *victim);
  ASSERT_TRUE(connection);
  auto claim = server_.Services().sign_ins->ClaimName(Players(), "victim");
  ASSERT_TRUE(claim);
  claim->CompleteSignIn(*connection, "victim", 0);

  Players().DisconnectPlayer(*connection, "Kicked by an administrator", "");
  EXPECT_FALSE(Players().BroadcastPlayerJoined(*connection)) << "the player's end came first";

  EXPECT_TRUE(victim->WaitClosed());
  ExpectNextArrivalIsMarker(server_, *bystander_);
  ExpectTelemetryNeverNamed(server_, "victim");
}

// The connection ends while the handshake waits on the roles service, before it has signed the
// player in; the handshake then finishes on a connection that is gone.
TEST_F(KickDuringSignIn, AConnectionEndedWhileItsHandshakeWaitsIsNeverAnnounced) {
  server_.Roles().HoldRequests();
  auto victim = server_.Connect();
  const auto connection = ServerSideOf(server_, *victim);
  ASSERT_TRUE(connection);
  packets::login::HandshakeRequest request;
  request.username = "victim";
  request.hwid = testclient::kDefaultHwid;
  victim->Send(request);
  ASSERT_TRUE(WaitFor([&] { return server_.Roles().Held() == 1; }));

  Players().DisconnectPlayer(*connection, "Kicked by an administrator", "");
  server_.Roles().Release();

  // However the handshake ends, it says so in the log.
  ASSERT_TRUE(WaitFor([&] {
    const std::string log = server_.Log();
    return log.find("Player 'victim' left before joining the game") != std::string::npos ||
           log.find("Player 'victim'@") != std::string::npos;
  }));
  const std::string log = server_.Log();
  EXPECT_EQ(log.find("Player 'victim'@"), std::string::npos) << "logged as joined:\n" << log;
  ExpectNextArrivalIsMarker(server_, *bystander_);
  ExpectTelemetryNeverNamed(server_, "victim");
}

// Clients that close while their handshakes wait their turn on the worker pool (the roles service
// holding the ones that run): the server sees each of them go before their sign-ins are done, and
// none of them is announced arriving or leaving.
TEST_F(KickDuringSignIn, ClientsThatCloseWhileTheirSignInsWaitAreNeverAnnounced) {
  constexpr int kGhosts = 16;
  server_.Roles().HoldRequests();
  std::vector<std::unique_ptr<testclient::TestClient>> ghosts;
  for (int i = 0; i < kGhosts; ++i) {
    // Each from an address of its own: the lines counted below are budgeted per address.
    testclient::ClientOptions options;
    options.tcp_local_address = "127.0.1." + std::to_string(i + 1);
    options.udp_local_address = options.tcp_local_address;
    ghosts.push_back(server_.Connect(options));
    packets::login::HandshakeRequest request;
    request.username = "ghost" + std::to_string(i);
    request.hwid = testclient::kDefaultHwid;
    ghosts.back()->Send(request);
  }
  ASSERT_TRUE(WaitFor([&] { return server_.Roles().Held() >= 1; }));
  for (auto& ghost : ghosts) ghost->Close();

  // Held until the server has noticed every end, the roles service included in the hold.
  const auto count = [&](const std::string& text) {
    const std::string log = server_.Log();
    std::size_t found = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++found;
    return found;
  };
  ASSERT_TRUE(WaitFor([&] {
    return count("] disconnected with errcode") == static_cast<std::size_t>(kGhosts);
  })) << server_.Log();
  server_.Roles().Release();

  ASSERT_TRUE(WaitFor([&] {
    return count("left before joining the game") + count("joined the game: online=") >=
           static_cast<std::size_t>(kGhosts) + 1;
  })) << server_.Log();
  EXPECT_EQ(count("left before joining the game"), static_cast<std::size_t>(kGhosts)) << server_.Log();
  ExpectNextArrivalIsMarker(server_, *bystander_);
  for (int i = 0; i < kGhosts; ++i) ExpectTelemetryNeverNamed(server_, "ghost" + std::to_string(i));
}

// A player who got in and then goes: arrival, departure, each once and in that order.
TEST_F(KickDuringSignIn, APlayerWhoGotInIsAnnouncedJoiningThenLeavingOnce) {
  struct Case {
    std::string name;
    bool kicked;  // else the client closes its connection
  };
  for (const Case& c : {Case{"leaver", false}, Case{"kicked", true}}) {
    SCOPED_TRACE(c.name);
    auto player = server_.Connect();
    const auto in = testclient::SignIn(*player, c.name);
    const auto joined = bystander_->Expect<packets::players::PlayerJoined>();
    EXPECT_EQ(joined.header.connection_id, in.id);
    EXPECT_EQ(joined.body.name, c.name);

    if (c.kicked) {
      const auto connection = server_.Services().network->GetConnectionById(in.id);
      ASSERT_TRUE(connection);
      Players().DisconnectPlayer(*connection, "Kicked by an administrator", "");
    } else {
      player->Close();
    }

    const auto left = bystander_->Expect<packets::players::PlayerLeft>();
    EXPECT_EQ(left.header.connection_id, in.id);
    EXPECT_EQ(left.body.name, c.name);
    ASSERT_TRUE(WaitFor([&] { return !server_.Services().network->GetConnectionById(in.id); }));
  }
  ExpectNextArrivalIsMarker(server_, *bystander_);
}

}  // namespace kick_during_sign_in_test
}  // namespace
}  // namespace vek::test

// A player who leaves, or whose game crashes, and signs in again the moment the web API's player
// list no longer shows him: the list and the name agree, so he is let in. A client that holds the
// answer to its sign-in is on the list already, however slowly the server goes on meanwhile.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/NetworkService.h"
#include "server/ServerServices.h"
#include "support/HeldWallClock.h"
#include "support/LoopbackHttpClient.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "webapi/WebApiServer.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::test {
namespace {
namespace sign_in_again_test {

constexpr const char* kName = "Returner";
constexpr const char* kFirstAddress = "127.0.0.21";
constexpr const char* kSecondAddress = "127.0.0.22";

struct Departure {
  const char* name;
  void (*leave)(testclient::TestClient&);
};

const Departure kDepartures[] = {
    {"leaves", [](testclient::TestClient& client) { client.Close(); }},
    {"crashes", [](testclient::TestClient& client) { client.Reset(); }},
};

WholeServerOptions Options(std::shared_ptr<HeldWallClock> clock) {
  WholeServerOptions options;
  options.clock = std::move(clock);
  options.configure = [](server::CoreServerConfig& config, WholeServer&) {
    config.auth.enabled = false;
    // The test holds the server's time while it looks; silence must not end the connection.
    config.purgatory.enabled = false;
  };
  return options;
}

// Whether the web API's server info lists a player of this name; none when it does not answer.
std::optional<bool> ListsPlayer(const WholeServer& server, const std::string& name) {
  const auto reply = LoopbackHttpClient(server.Services().web_api->Port())->Get("/vek/api/v1/serverInfo");
  if (!reply || reply->status != 200) return std::nullopt;
  const nlohmann::json info = nlohmann::json::parse(reply->body, nullptr, false);
  if (!info.is_object() || !info.contains("players") || !info["players"].is_array()) return std::nullopt;
  for (const nlohmann::json& player : info["players"]) {
    if (player.is_object() && player.value("name", "") == name) return true;
  }
  return false;
}

// The server's side of the client's connection, once the server holds it.
std::shared_ptr<rivo::DualConnection> ServerSideOf(const WholeServer& server,
                                                   const testclient::TestClient& client) {
  std::shared_ptr<rivo::DualConnection> found;
  WaitFor([&] {
    for (const auto& connection : server.Services().network->Connections()) {
      if (connection->GetStreamClient()->PeerEndpoint() == client.LocalTcpEndpoint()) found = connection;
    }
    return found != nullptr;
  });
  return found;
}

// Whether the server has sent the client anything: queued still, or arrived. Read in this order,
// a packet queued before the call is seen in one place or the other, whenever it is written.
bool AnswerOnItsWay(const rivo::DualConnection& connection, const testclient::TestClient& client) {
  if (connection.GetStreamClient()->QueuedBytes() > 0) return true;
  return client.Unread() > 0;
}

// Sends the handshake with the server's threads stopped at each look at the time: each look made
// from then on before the answer is on its way is let through, and the first made after it stays
// held. False when no answer comes.
bool SignInHeldAtTheAnswer(const WholeServer& server, HeldWallClock& clock, testclient::TestClient& client) {
  const auto connection = ServerSideOf(server, client);
  if (!connection) return false;
  clock.Hold();
  // Looks held already belong to other work, and stay held.
  const std::uint64_t first = clock.NextLook();
  client.Send(testclient::Handshake({.username = kName, .access_token = ""}));
  return WaitFor([&] {
    // A look seen waiting before the answer is found not on its way was made before it was sent.
    const bool held = clock.Waiting(first);
    if (AnswerOnItsWay(*connection, client)) return true;
    if (held) clock.LetOneThrough(first);
    return false;
  });
}

// Lets every look through however the test ends, so that the server never waits on it.
struct HoldEnds {
  HeldWallClock& clock;
  ~HoldEnds() { clock.LetAllThrough(); }
};

TEST(SignInAgain, AsSoonAsTheListNoLongerShowsThePlayer) {
  const auto clock = std::make_shared<HeldWallClock>();
  WholeServer server("the server signed in to again", Options(clock));
  for (const Departure& departure : kDepartures) {
    SCOPED_TRACE(departure.name);
    const HoldEnds hold_ends{*clock};
    auto client = server.Connect(testclient::From(kFirstAddress));
    ASSERT_TRUE(SignInHeldAtTheAnswer(server, *clock, *client)) << "no answer came";
    EXPECT_EQ(ListsPlayer(server, kName), true)
        << "the player holds his answer, and the list does not show him";
    ASSERT_NO_THROW(testclient::AwaitSignIn(*client));

    departure.leave(*client);
    // The server goes on one look at the time after another while the list is watched.
    ASSERT_TRUE(WaitFor([&] {
      if (ListsPlayer(server, kName) == false) return true;
      clock->LetOneThrough();
      return false;
    })) << "still listed after leaving";
    // At once, from the address his game has come back on, the server still held where it is.
    auto again = server.Connect(testclient::From(kSecondAddress));
    ASSERT_TRUE(SignInHeldAtTheAnswer(server, *clock, *again)) << "no answer came to the second sign-in";
    clock->LetAllThrough();
    try {
      testclient::AwaitSignIn(*again);
    } catch (const testclient::SignInRefused& refused) {
      ADD_FAILURE() << "signing in again the moment the list no longer showed him: " << refused.what();
    }
    again->Close();
    ASSERT_TRUE(WaitFor([&] { return server.Services().network->CountConnections() == 0; }));
  }
}

}  // namespace sign_in_again_test
}  // namespace
}  // namespace vek::test

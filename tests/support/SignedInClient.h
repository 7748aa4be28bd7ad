#pragma once
// A client signed in to a ChatTestServer by the real handshake, with the server's side of its
// connection and its player at hand, for tests of what a signed-in player does in the world.
#include <cstdint>
#include <memory>
#include <string>

#include "support/ChatTestServer.h"
#include "testclient/TestClient.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server::components {
class SignedPlayer;
}  // namespace vek::server::components

namespace vek::test {

struct SignedInClient {
  std::unique_ptr<testclient::TestClient> tcp;
  std::uint32_t id = 0;
  std::shared_ptr<rivo::DualConnection> connection;
  std::shared_ptr<server::components::SignedPlayer> player;
};

// Signs the name in; the client passes over the arrivals and departures of others, which these
// tests do not look at. Throws when the connection ends at sign-in.
SignedInClient ConnectSignedIn(ChatTestServer& server, const std::string& name,
                               testclient::ClientOptions options = {});

// Binds the client's UDP side and returns once the server has it; throws when it never does.
void BindUdp(SignedInClient& client);

}  // namespace vek::test

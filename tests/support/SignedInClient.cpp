/*
 * Signs a test client in through a ChatTestServer and gathers the server's side of its connection
 * and its SignedPlayer component. A test can then bind the client's UDP side and wait until the
 * server reports a datagram client.
 */
#include "support/SignedInClient.h"

#include <stdexcept>
#include <utility>

#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {

SignedInClient ConnectSignedIn(ChatTestServer& server, const std::string& name,
                               testclient::ClientOptions options) {
  // These are added to the caller's passed-over packet types rather than replacing them, so a
  // caller's own choices still hold.
  options.passed_over.push_back(packets::players::PlayerJoined::packet_type);
  options.passed_over.push_back(packets::players::PlayerLeft::packet_type);
  auto signed_in = server.Connect(name, {}, options);
  SignedInClient client;
  client.tcp = std::move(signed_in.tcp);
  client.id = signed_in.id;
  client.connection = server.Connection(client.id);
  if (!client.connection) throw std::runtime_error("ConnectSignedIn: the connection ended at sign-in");
  client.player = client.connection->FindComponent<server::components::SignedPlayer>();
  if (!client.player) throw std::runtime_error("ConnectSignedIn: the client was not signed in");
  return client;
}

void BindUdp(SignedInClient& client) {
  client.tcp->BindUdp(client.id);
  // Polls, with WaitFor's default time-out, until the server-side connection reports a datagram
  // client.
  if (!WaitFor([&] { return client.connection->GetDatagramClient() != nullptr; })) {
    throw std::runtime_error("BindUdp: the UDP side was not bound");
  }
}

}  // namespace vek::test

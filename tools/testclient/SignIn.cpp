/*
 * Builds a handshake from a SignInRequest, sends it through the TestClient and reads packets until
 * the server accepts or refuses it.
 */
#include "testclient/SignIn.h"

namespace vek::testclient {

packets::login::HandshakeRequest Handshake(const SignInRequest& request) {
  packets::login::HandshakeRequest handshake;
  handshake.username = request.username;
  handshake.access_token = request.access_token;
  handshake.hwid = request.hwid;
  return handshake;
}

SignedIn SignIn(TestClient& client, const SignInRequest& request) {
  client.Send(Handshake(request));
  return AwaitSignIn(client);
}

SignedIn AwaitSignIn(TestClient& client) {
  // Broadcasts reach every connection, one that is still signing in too, so they may come first.
  for (std::optional<ReceivedPacket> answer = client.Receive(); answer; answer = client.Receive()) {
    if (answer->Type() == PacketType::HandshakeRefused) {
      throw SignInRefused(answer->Decode<packets::login::HandshakeRefused>().reason);
    }
    if (answer->Type() == PacketType::HandshakeResponse) {
      // The id comes from the answer's header, not its decoded body.
      return SignedIn{answer->header.connection_id, answer->Decode<packets::login::HandshakeResponse>()};
    }
  }
  throw std::runtime_error("SignIn: no answer to the handshake");
}

SignedIn SignIn(TestClient& client, const std::string& username, const std::string& access_token) {
  // The request's default hardware id applies here, since only username and token are given.
  return SignIn(client, SignInRequest{username, access_token});
}

}  // namespace vek::testclient

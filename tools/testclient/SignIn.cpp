#include "testclient/SignIn.h"

namespace vek::testclient {

SignedIn SignIn(TestClient& client, const SignInRequest& request) {
  packets::login::HandshakeRequest handshake;
  handshake.username = request.username;
  handshake.access_token = request.access_token;
  handshake.hwid = request.hwid;
  client.Send(handshake);

  const std::optional<ReceivedPacket> answer = client.Receive();
  if (!answer) throw std::runtime_error("SignIn: no answer to the handshake of '" + request.username + "'");
  if (answer->Type() == PacketType::HandshakeRefused) {
    throw SignInRefused(answer->Decode<packets::login::HandshakeRefused>().reason);
  }
  if (answer->Type() != PacketType::HandshakeResponse) {
    throw std::runtime_error("SignIn: the handshake was answered with packet type " +
                             std::to_string(answer->header.type));
  }
  return SignedIn{answer->header.connection_id, answer->Decode<packets::login::HandshakeResponse>()};
}

SignedIn SignIn(TestClient& client, const std::string& username, const std::string& access_token) {
  return SignIn(client, SignInRequest{username, access_token});
}

}  // namespace vek::testclient

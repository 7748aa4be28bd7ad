#pragma once
// The real sign-in handshake in one call, for tests, benchmarks and load bots.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "testclient/TestClient.h"
#include "wire/packets/login.h"

namespace vek::testclient {

// A hardware id of the size current clients send.
inline const std::vector<std::uint8_t> kDefaultHwid(16, 0x42);

struct SignInRequest {
  std::string username;
  // The account password or the shared server password; empty when the server checks neither.
  std::string access_token;
  std::optional<std::vector<std::uint8_t>> hwid = kDefaultHwid;
};

// What the server answered a handshake that it accepted.
struct SignedIn {
  // The connection's id on the server (header word 3 of the answer); BindUdp(id) binds UDP to it.
  std::uint32_t id = 0;
  packets::login::HandshakeResponse response;
};

// The server refused the handshake; what() is its reason.
class SignInRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The handshake of a request, for a test that sends it now and reads the answer later.
packets::login::HandshakeRequest Handshake(const SignInRequest& request);
// Sends the handshake and reads the answer. Throws SignInRefused with the server's reason, and
// std::runtime_error when no answer comes in time. Broadcasts that come before the answer (to
// every connection, one still signing in too) are dropped; packets that follow it (the join
// broadcast, the join announcement) are left for the caller.
SignedIn SignIn(TestClient& client, const SignInRequest& request);
SignedIn SignIn(TestClient& client, const std::string& username, const std::string& access_token = "");
// The reading half of SignIn, for a handshake sent earlier.
SignedIn AwaitSignIn(TestClient& client);

}  // namespace vek::testclient

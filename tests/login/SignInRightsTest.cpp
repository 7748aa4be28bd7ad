// What a sign-in gives beyond its answer: the join broadcast to the others, the identity row,
// administrator rights from the account level or the administrators file, and the close without
// a refusal of a request that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "core/components/RCONComponent.h"
#include "login/SignInServer.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"
#include "wire/packets/players.h"

namespace vek::test {
namespace {
namespace sign_in_rights_test {

using gpauth::AuthAccessLevelType;

// True when any prefix on the answer reads exactly "Server Admin"; an answer with no prefixes
// gives false, which is what the non-admin cases expect.
bool HasServerAdminPrefix(const packets::login::HandshakeResponse& response) {
  for (const auto& prefix : response.name_prefixes) {
    if (prefix.prefix == "Server Admin") return true;
  }
  return false;
}

TEST(SignIn, OthersSeeThePlayerJoinAndTheIdentityRowIsStored) {
  SignInServer server([](server::CoreServerConfig& config, SignInServer&) { config.auth.enabled = false; });
  auto first = server.Connect();
  const auto alice = testclient::SignIn(*first, "alice");
  // Alice first receives her own join; reading it here makes the next PlayerJoined she gets bob's.
  first->Expect<packets::players::PlayerJoined>();

  auto second = server.Connect();
  const auto bob = testclient::SignIn(*second, "bob");
  const auto joined = first->Expect<packets::players::PlayerJoined>();
  EXPECT_EQ(joined.header.connection_id, bob.id);
  EXPECT_EQ(joined.body.name, "bob");
  // Two online now: alice and bob.
  EXPECT_EQ(joined.body.new_online, 2u);
  // The colour and the single "VIP" prefix come from kVipRole, which the server's roles backend
  // answers to every GET.
  EXPECT_EQ(joined.body.name_color, (lm::Vec4{0.25f, 0.5f, 0.75f, 1}));
  ASSERT_EQ(joined.body.name_prefixes.size(), 1u);
  EXPECT_EQ(joined.body.name_prefixes[0].prefix, "VIP");
  EXPECT_NE(alice.id, bob.id);

  // The identity row keeps hashes, not raw values: ip is the hash of the loopback address the
  // client connects from, hwid the hash of the default hardware-id text.
  const std::string hwid_hash = Sha256Hex(kDefaultHwidText);
  EXPECT_EQ(server.Relationships(),
            (std::vector<RelationshipRow>{{"alice", Sha256Hex("127.0.0.1"), hwid_hash},
                                          {"bob", Sha256Hex("127.0.0.1"), hwid_hash}}));
  // Without authentication nobody's name is verified: every player gets the role of nobody (the
  // path as the roles service reads it, decoded).
  EXPECT_EQ(server.Roles().Gets().back(), "/api/vek/v1/roles/<<<nobody>>>");
}

// One row of the administrator table; admin is the expected outcome for both the "Server Admin"
// prefix and the RCON component.
struct RightsCase {
  const char* name;
  bool authentication;
  AuthAccessLevelType level;
  // The administrators file; none when empty.
  std::string admins_file;
  bool admin;
};

// Lets gtest print a case by its name rather than by its bytes.
void PrintTo(const RightsCase& c, std::ostream* os) {
  *os << c.name;
}

class AdministratorRights : public ::testing::TestWithParam<RightsCase> {};

// The account is "alice" but the client signs in as "Alice", so every case also goes through a
// name written in another letter case.
TEST_P(AdministratorRights, FollowTheVerifiedAccount) {
  const RightsCase& c = GetParam();
  SignInServer server([&](server::CoreServerConfig& config, SignInServer& s) {
    config.auth.enabled = c.authentication;
    if (!c.admins_file.empty()) s.WriteFile("admins.txt", c.admins_file);
  });
  // With authentication off no account is made: the sign-in is not checked against the backend.
  if (c.authentication) server.CreateAccount("alice", "alice-pw", c.level);

  auto client = server.Connect();
  const auto signed_in = testclient::SignIn(*client, "Alice", "alice-pw");
  EXPECT_EQ(HasServerAdminPrefix(signed_in.response), c.admin);
  // The admin grant also shows on the connection itself, found by the id the answer carried.
  const auto connection = server.Services().network->GetConnectionById(signed_in.id);
  ASSERT_TRUE(connection);
  EXPECT_EQ(connection->HasComponent<server::components::RCONComponent>(), c.admin);

  // The file's log line is expected only where the file is what granted the rights: authentication
  // on, a file given, admin expected, and a level below Administrator, because those levels grant
  // admin on their own.
  const bool granted_by_file =
      server.Log().find("Player 'Alice' granted admin rights via admins.txt") != std::string::npos;
  EXPECT_EQ(granted_by_file, c.authentication && !c.admins_file.empty() && c.admin &&
                                 c.level < AuthAccessLevelType::Administrator);
  const bool warned =
      server.Log().find(
          "[warning] Authentication is disabled, so anyone can sign in under any name: ./admins.txt "
          "grants no admin rights") != std::string::npos;
  // The warning comes in every case with authentication off, whatever the file holds.
  EXPECT_EQ(warned, !c.authentication);
}

// The file rows use the Regular level so that only the file can grant: CRLF line endings and upper
// case still match, a trailing blank does not, and no file grants anything without authentication.
// The last argument names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdministratorRights,
    ::testing::Values(
        RightsCase{"ModeratorLevel", true, AuthAccessLevelType::Moderator, "", false},
        RightsCase{"AdministratorLevel", true, AuthAccessLevelType::Administrator, "", true},
        RightsCase{"GodLevel", true, AuthAccessLevelType::God, "", true},
        RightsCase{"ListedInOtherLetterCase", true, AuthAccessLevelType::Regular, "bob\r\nALICE\r\n", true},
        RightsCase{"ListedWithTrailingBlank", true, AuthAccessLevelType::Regular, "alice \n", false},
        RightsCase{"ListedButAuthenticationOff", false, AuthAccessLevelType::Regular, "alice\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// A handshake carrying a field the serializer will not read.
struct UnreadableCase {
  const char* name;
  std::string username;
  std::vector<std::uint8_t> hwid;
};

void PrintTo(const UnreadableCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadableHandshake : public ::testing::TestWithParam<UnreadableCase> {};

// The server drops the connection without sending any packet, logs the read_object failure naming
// the HandshakeRequest field, and never logs a refusal.
TEST_P(UnreadableHandshake, ClosesWithoutARefusal) {
  SignInServer server([](server::CoreServerConfig& config, SignInServer&) { config.auth.enabled = false; });
  auto client = server.Connect();
  packets::login::HandshakeRequest request;
  request.username = GetParam().username;
  request.hwid = GetParam().hwid;
  client->Send(request);
  EXPECT_FALSE(client->Receive().has_value()) << "no packet, the stream ends";
  // The connection count falling to zero shows the server closed the connection rather than just
  // staying silent.
  EXPECT_TRUE(WaitFor([&] { return server.Services().network->CountConnections() == 0; }));
  EXPECT_TRUE(
      server.WaitForLogLine("disconnected due to an exception: quorvex::serializer.read_object: field "
                            "'vek::packets::login::HandshakeRequest."));
  EXPECT_EQ(server.Log().find("Refused handshake"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableHandshake,
    ::testing::Values(UnreadableCase{"HardwareIdOf33Bytes", "alice", std::vector<std::uint8_t>(33, 1)},
                      UnreadableCase{"NameOfOneByte", "a", std::vector<std::uint8_t>(16, 1)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace sign_in_rights_test
}  // namespace
}  // namespace vek::test

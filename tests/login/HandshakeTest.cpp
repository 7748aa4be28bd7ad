// The sign-in over loopback against a whole server: each case gives the configuration and the
// request, and checks the first packet the client receives, whether its socket stays open, the
// log line and the identity rows stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "login/BanService.h"
#include "login/SignInServer.h"
#include "support/Bytes.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace handshake_test {

using gpauth::AuthAccessLevelType;
using packets::login::HandshakeRefused;
using packets::login::HandshakeRequest;
using packets::login::HandshakeResponse;
using testclient::kDefaultHwid;

// How the server checks who signs in.
enum class Check { Accounts, SharedPassword, Nothing };

// The configuration holds only this text's Sha256Hex, while the SharedPassword cases send the
// plain text as the access token; "open sesame!" and "" are the near misses that must be refused.
constexpr const char* kSharedPassword = "open sesame";
const std::string kLocalhostHash = Sha256Hex("127.0.0.1");

// One row of the Handshake suite: the check mode the server runs with, the request sent, an
// optional setup hook, and the expected first answer, log line and stored identity rows.
struct HandshakeCase {
  const char* name;
  Check check;
  HandshakeRequest request;
  // Runs once the server is up, before the client connects; what it returns stays connected.
  std::function<std::unique_ptr<testclient::TestClient>(SignInServer&)> before;
  // Nothing: the handshake is accepted.
  std::optional<std::string> refusal;
  // Awaited in the server log after the answer; accepted cases give only a prefix ending in "@",
  // because the connection id that follows is not known in advance.
  std::string log_line;
  // The hardware-id texts of the rows the identity table holds afterwards for the user name.
  std::vector<std::string> stored_hwid_texts;
  // The name prefixes of an accepted handshake.
  std::vector<std::string> prefixes = {"VIP"};
};

// gtest prints the parameter as its case name only, so a failure reads as e.g. "BannedByName"
// instead of a dump of the request.
void PrintTo(const HandshakeCase& c, std::ostream* os) {
  *os << c.name;
}

// The hardware id defaults to the test client's own; passing std::nullopt sends a request without
// one, which NoHardwareId expects to be refused as an outdated client.
HandshakeRequest Request(const std::string& name, const std::string& token,
                         std::optional<std::vector<std::uint8_t>> hwid = kDefaultHwid) {
  HandshakeRequest request;
  request.username = name;
  request.access_token = token;
  request.hwid = std::move(hwid);
  return request;
}

// Builds a setup hook that adds one ban and keeps no client connected; the capture is by value, so
// the hook owns copies of the target and reason after Ban returns.
std::function<std::unique_ptr<testclient::TestClient>(SignInServer&)> Ban(BanType type, std::string target,
                                                                          std::string reason) {
  return [=](SignInServer& server) {
    server.Services().bans->AddBan(type, target, reason, true, 0, 0);
    return nullptr;
  };
}

// Returns once alice's join is over: its broadcast, which goes to every connection, has reached
// alice, so it cannot arrive at a client that connects after this ahead of that client's answer.
std::unique_ptr<testclient::TestClient> AliceOnline(SignInServer& server) {
  // Needs the Accounts mode, since alice signs in with her account password.
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "alice-pw");
  // Packets ahead of the join are skipped; if the connection ends first, Receive yields nothing,
  // the loop stops and the throw fails the setup.
  while (const auto packet = alice->Receive()) {
    if (packet->Type() == PacketType::PlayerJoined) return alice;
  }
  throw std::runtime_error("alice's join broadcast did not come");
}

// The log line of a refused handshake; the address part is fixed because every client connects
// from 127.0.0.1.
std::string Refused(const std::string& user, const std::string& reason) {
  return "[info] Refused handshake for player '" + user + "':127.0.0.1 - '" + reason + "'";
}

std::string BanRefusal(const std::string& reason) {
  return "\nYou are banned from this server!\nLatest ban reason: '" + reason + "'";
}

// The logged form of BanRefusal: each newline appears as a backslash followed by n, since the log
// escapes control characters.
std::string LoggedBanRefusal(const std::string& reason) {
  return "\\nYou are banned from this server!\\nLatest ban reason: '" + reason + "'";
}

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(Handshake, FirstAnswerSocketLogAndRows) {
  const HandshakeCase& c = GetParam();
  // The restriction file is written in every check mode; it blacklists the name "mallory" with the
  // failure message that ConnectRuleFails expects.
  SignInServer server([&](server::CoreServerConfig& config, SignInServer& s) {
    // With Check::Nothing both this and the shared password are off, so any name and token get
    // through.
    config.auth.enabled = c.check == Check::Accounts;
    config.multiplayer.passwordProtected = c.check == Check::SharedPassword;
    config.multiplayer.serverPassword = Sha256Hex(kSharedPassword);
    config.verification.restrictionConfigs = {"rules.json"};
    s.WriteFile("rules.json", R"({"restrictions":[{"enabled":true,"type":"PlayerConnectNameRestriction",)"
                              R"("method":"Blacklist","roles":[],"targets":["mallory"],)"
                              R"("failure_message":"Mallory may not play here"}]})");
  });
  // Accounts exist only in the Accounts mode; boss is an Administrator, which gives
  // AdministratorSignsIn its extra "Server Admin" prefix.
  if (c.check == Check::Accounts) {
    server.CreateAccount("alice", "alice-pw", AuthAccessLevelType::Regular);
    server.CreateAccount("boss", "boss-pw", AuthAccessLevelType::Administrator);
    server.CreateAccount("mallory", "mallory-pw", AuthAccessLevelType::Regular);
  }
  // The hook runs before the snapshot below, so a connection it makes (alice's) is already in that
  // snapshot and never taken for the new client; what it returns stays connected until the test
  // ends.
  const auto kept = c.before ? c.before(server) : nullptr;

  // Connections present before the client connects; the new one is whichever later listing shows
  // that this snapshot lacks.
  const auto before = server.Services().network->Connections();
  auto client = server.Connect();
  // Held from before the handshake, so the connection can still be looked at after a refusal.
  std::shared_ptr<rivo::DualConnection> held;
  // Polls until the server lists the client's connection, before any request is sent, so a refused
  // connection can still be inspected after the server drops it from the list.
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& connection : server.Services().network->Connections()) {
      if (std::find(before.begin(), before.end(), connection) == before.end()) held = connection;
    }
    return held != nullptr;
  }));
  client->Send(c.request);
  const auto first = client->Receive();
  ASSERT_TRUE(first.has_value());
  if (c.refusal) {
    ASSERT_EQ(first->Type(), PacketType::HandshakeRefused);
    // A refusal carries connection id 0 in its header, as the client is given no id.
    EXPECT_EQ(first->header.connection_id, 0u);
    EXPECT_EQ(first->Decode<HandshakeRefused>().reason, *c.refusal);
    EXPECT_TRUE(client->WaitClosed()) << "a refused client is disconnected";
    // Polled, because the time-out exemption may be removed only after the client has already read
    // the refusal.
    EXPECT_TRUE(WaitFor([&] { return !held->HasComponent<server::components::DisableTimeoutsComponent>(); }))
        << "a refused handshake keeps no time-out exemption";
  } else {
    ASSERT_EQ(first->Type(), PacketType::HandshakeResponse);
    // The new connection's id comes in the response header; it finds the connection in the network
    // service and must match the join broadcast's id.
    const std::uint32_t own_id = first->header.connection_id;
    ASSERT_GE(first->body.size(), 4u);
    // The first four body bytes are compared raw with a fixed sequence before the body is decoded.
    EXPECT_EQ(Bytes(first->body.begin(), first->body.begin() + 4), Hex("71 33 F9 00"));
    const auto response = first->Decode<HandshakeResponse>();
    EXPECT_EQ(response.name_color, (lm::Vec4{0.25f, 0.5f, 0.75f, 1}));
    std::vector<std::string> prefixes;
    for (const auto& prefix : response.name_prefixes) prefixes.push_back(prefix.prefix);
    EXPECT_EQ(prefixes, c.prefixes);
    // The first prefix takes the name color; the last takes its own color (0.5, 0, 0, 1) only when
    // it is "Server Admin", and otherwise is the single "VIP" prefix, which is also the first.
    EXPECT_EQ(response.name_prefixes.front().color, response.name_color);
    EXPECT_EQ(response.name_prefixes.back().color,
              (c.prefixes.back() == "Server Admin" ? lm::Vec4{0.5f, 0, 0, 1} : response.name_color));
    // Still open: the join broadcast reaches it too, about itself.
    const auto joined = client->Expect<packets::players::PlayerJoined>();
    EXPECT_EQ(joined.header.connection_id, own_id);
    const auto connection = server.Services().network->GetConnectionById(own_id);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(WaitFor([&] {
      return !connection->HasComponent<server::components::DisableTimeoutsComponent>();
    })) << "the time-out applies again once signed in";
  }
  // On a miss the whole log is printed to show what was written instead.
  EXPECT_TRUE(server.WaitForLogLine(c.log_line)) << server.Log();

  // Each expected row pairs the requested name with the localhost hash and the SHA-256 hex of one
  // hardware-id text; an empty list means no row may exist for that name.
  std::vector<RelationshipRow> expected;
  for (const auto& text : c.stored_hwid_texts) {
    expected.push_back({c.request.username, kLocalhostHash, Sha256Hex(text)});
  }
  // Only rows for exactly the requested name are kept, so alice's row from AliceOnline does not
  // count against the "ALICE" case.
  std::vector<RelationshipRow> stored;
  for (const auto& row : server.Relationships()) {
    if (row.name == c.request.username) stored.push_back(row);
  }
  EXPECT_EQ(stored, expected);
}

// Whether refusal is set chooses which branch checks the first packet, while stored rows are
// checked either way: a name or hardware-id ban and a failed connect rule still leave a row,
// whereas an address ban, a missing hardware id and failed passwords leave none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Handshake,
    ::testing::Values(
        HandshakeCase{"NoHardwareId",
                      Check::Accounts,
                      Request("alice", "alice-pw", std::nullopt),
                      nullptr,
                      "Your client is outdated",
                      Refused("alice", "Your client is outdated"),
                      {}},
        HandshakeCase{"HardwareIdTextIsSignedHex",
                      Check::Nothing,
                      Request("carol", "", std::vector<std::uint8_t>{0x0A, 0xC3}),
                      nullptr,
                      std::nullopt,
                      "[info] Player 'carol'@",
                      {"0a-3d"}},
        HandshakeCase{"WrongPassword",
                      Check::Accounts,
                      Request("alice", "nope"),
                      nullptr,
                      "Authentication failure: Invalid password",
                      Refused("alice", "Authentication failure: Invalid password"),
                      {}},
        HandshakeCase{"UnknownAccount",
                      Check::Accounts,
                      Request("nobody", "pw"),
                      nullptr,
                      "Authentication failure: Account not found",
                      Refused("nobody", "Authentication failure: Account not found"),
                      {}},
        HandshakeCase{"SharedPasswordRight",
                      Check::SharedPassword,
                      Request("dave", kSharedPassword),
                      nullptr,
                      std::nullopt,
                      "[info] Player 'dave'@",
                      {kDefaultHwidText}},
        HandshakeCase{"SharedPasswordWrong",
                      Check::SharedPassword,
                      Request("dave", "open sesame!"),
                      nullptr,
                      "Authorization failure",
                      Refused("dave", "Authorization failure"),
                      {}},
        HandshakeCase{"SharedPasswordEmpty",
                      Check::SharedPassword,
                      Request("dave", ""),
                      nullptr,
                      "Authorization failure",
                      Refused("dave", "Authorization failure"),
                      {}},
        HandshakeCase{"NameOnlineInOtherLetterCase",
                      Check::Accounts,
                      Request("ALICE", "alice-pw"),
                      &AliceOnline,
                      "Player with username 'ALICE' is already connected; please change your username",
                      Refused("ALICE",
                              "Player with username 'ALICE' is already connected; please change your "
                              "username"),
                      {}},
        HandshakeCase{"BannedByName",
                      Check::Accounts,
                      Request("alice", "alice-pw"),
                      Ban(BanType::Username, "alice", "spam"),
                      BanRefusal("spam"),
                      Refused("alice", LoggedBanRefusal("spam")),
                      {kDefaultHwidText}},
        HandshakeCase{"BannedByAddress",
                      Check::Accounts,
                      Request("alice", "alice-pw"),
                      Ban(BanType::IPAddress, kLocalhostHash, "flood"),
                      BanRefusal("flood"),
                      "[info] Banned player 'alice':127.0.0.1 attempted handshake - 1 active bans "
                      "(latest=BanRecord#1 for IPAddress '" +
                          kLocalhostHash + "' - flood)",
                      // Refused only for where it came from: the try is no sign-in, and nothing of it
                      // follows the name elsewhere.
                      {}},
        HandshakeCase{"BannedByHardwareIdLastReasonShown",
                      Check::Accounts,
                      Request("alice", "alice-pw"),
                      [](SignInServer& server) {
                        // The HWID ban goes in before the username ban, and the expected refusal
                        // quotes the HWID ban's reason, "cheating".
                        Ban(BanType::HWID, Sha256Hex(kDefaultHwidText), "cheating")(server);
                        // Returns the username hook's null, so this case keeps no extra client
                        // connected.
                        return Ban(BanType::Username, "alice", "spam")(server);
                      },
                      BanRefusal("cheating"),
                      Refused("alice", LoggedBanRefusal("cheating")),
                      {kDefaultHwidText}},
        HandshakeCase{
            "ConnectRuleFails",
            Check::Accounts,
            Request("mallory", "mallory-pw"),
            nullptr,
            "Mallory may not play here",
            "[info] Player 'mallory':127.0.0.1 attempted handshake - verification failed: Mallory may not "
            "play here",
            {kDefaultHwidText}},
        HandshakeCase{"AdministratorSignsIn",
                      Check::Accounts,
                      Request("boss", "boss-pw"),
                      nullptr,
                      std::nullopt,
                      "[Supporter] joined the game: online=1 fe_role='VIP' role_color=[0.25, 0.5, 0.75, 1]",
                      {kDefaultHwidText},
                      {"VIP", "Server Admin"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace handshake_test
}  // namespace
}  // namespace vek::test

// The online-players report over loopback: the count and one record per other signed-in player,
// in list order; and the social-account notice, which changes nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "login/SignInServer.h"
#include "testclient/SignIn.h"
#include "wire/Quorvex.h"
#include "wire/packets/chat.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/players.h"
#include "wire/packets/social.h"

namespace vek::test {
namespace {
namespace h_s_report_test {

using packets::hsreport::HSReportOnlinePlayers;
using packets::hsreport::HSReportPlayerData;
using packets::hsreport::HSReportRequest;

void AuthenticationOff(server::CoreServerConfig& config, SignInServer&) {
  config.auth.enabled = false;
}

// The client says a line; the next packet it receives must be that line, relayed, so nothing
// else was sent to it before.
void ExpectNothingBefore(testclient::TestClient& client, const std::string& line) {
  client.Send(packets::chat::ChatMessage{line});
  EXPECT_EQ(client.Expect<packets::chat::ChatMessage>().body.message, line);
}

TEST(HSReport, AloneTheReportCountsOnlyTheRequester) {
  SignInServer server(&AuthenticationOff);
  auto alice = server.Connect();
  const auto alice_in = testclient::SignIn(*alice, "alice");
  alice->Expect<packets::players::PlayerJoined>();
  // A client that has not signed in is neither counted nor reported.
  auto stranger = server.Connect();

  alice->Send(HSReportRequest{});
  const auto online = alice->Expect<HSReportOnlinePlayers>();
  EXPECT_EQ(online.header.connection_id, 0u);
  EXPECT_EQ(online.body.online, 1u);
  ExpectNothingBefore(*alice, "after the report");
  EXPECT_TRUE(server.WaitForLogLine("[info] 'alice'@" + std::to_string(alice_in.id) + " requests HS report"));
}

TEST(HSReport, OtherPlayersAreReportedInListOrder) {
  SignInServer server([](server::CoreServerConfig& config, SignInServer& s) {
    config.auth.enabled = false;
    // An administrator gets no administrator prefix in the report.
    s.WriteFile("admins.txt", "carol\n");
  });
  std::vector<std::unique_ptr<testclient::TestClient>> clients;
  std::vector<std::uint32_t> ids;
  for (const char* name : {"bob", "alice", "carol"}) {
    clients.push_back(server.Connect());
    ids.push_back(testclient::SignIn(*clients.back(), name).id);
  }

  auto& alice = *clients[1];
  // Its own join, then carol's.
  alice.Expect<packets::players::PlayerJoined>();
  alice.Expect<packets::players::PlayerJoined>();
  alice.Send(HSReportRequest{});
  EXPECT_EQ(alice.Expect<HSReportOnlinePlayers>().body.online, 3u);
  const std::vector<std::pair<std::uint32_t, std::string>> expected = {{ids[0], "bob"}, {ids[2], "carol"}};
  for (const auto& [id, name] : expected) {
    const auto record = alice.Expect<HSReportPlayerData>();
    EXPECT_EQ(record.header.connection_id, id);
    EXPECT_EQ(record.body.username, name);
    EXPECT_EQ(record.body.car_model, 0u) << "no vehicle spawned";
    EXPECT_EQ(quorvex::to_bytes(record.body.car_tuning), std::vector<std::uint8_t>(408, 0));
    EXPECT_EQ(record.body.name_color, (lm::Vec4{0.25f, 0.5f, 0.75f, 1}));
    ASSERT_EQ(record.body.name_prefixes.size(), 1u);
    EXPECT_EQ(record.body.name_prefixes[0].prefix, "VIP");
    EXPECT_EQ(record.body.name_prefixes[0].color, record.body.name_color);
  }
  ExpectNothingBefore(alice, "after the report");
}

TEST(HSReport, SocialAccountNoticeIsReadAndIgnored) {
  SignInServer server(&AuthenticationOff);
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice");
  alice->Expect<packets::players::PlayerJoined>();
  packets::social::NotifyAccountLogin notice;
  notice.account = {42, "service", "login", "Pretty Name"};
  alice->Send(notice);
  ExpectNothingBefore(*alice, "after the notice");
}

}  // namespace h_s_report_test
}  // namespace
}  // namespace vek::test

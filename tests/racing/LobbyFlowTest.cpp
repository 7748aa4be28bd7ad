// Players join, ready up, race and leave lobbies over loopback, as the client sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "racing/LobbyService.h"
#include "racing/LobbyTestServer.h"
#include "support/Bytes.h"
#include "support/WaitFor.h"
#include "wire/packets/core.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {
namespace lobby_flow_test {

using namespace packets::racing;
using Client = LobbyTestServer::Client;

// A request written byte by byte, so that ids a client may not send can be sent.
void SendRawRequest(Client& client, const std::string& race_id) {
  Bytes packet = SerializePacket(Packet<LobbyPlayerLeftIn>());
  packet.resize(sizeof(PacketHeader));
  reinterpret_cast<PacketHeader*>(packet.data())->type = static_cast<std::uint32_t>(PacketType::LobbyRequest);
  packet.insert(packet.end(), race_id.begin(), race_id.end());
  packet.push_back(0);
  client.tcp->SendFrame(packet);
}

Packet<LobbyAccepted> Join(Client& client, const std::string& race_id) {
  LobbyTestServer::Request(client, race_id);
  return client.tcp->Expect<LobbyAccepted>();
}

std::string RaceIdOf(const LobbyAccepted& accepted) {
  return std::string(accepted.race_id.data());
}

class LobbyFlow : public ::testing::Test {
 protected:
  LobbyTestServer server_;
};

TEST_F(LobbyFlow, TheFirstJoinerLeadsAndTheSecondIsAnnouncedToTheFirstOnly) {
  Client a = server_.Connect("alice");
  Client b = server_.Connect("bob");

  LobbyTestServer::Request(a, "sprint01");
  const auto first = a.tcp->Receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Type(), PacketType::LobbyAccepted);
  EXPECT_EQ(ToHex(first->body), ToHex(Hex("01 00 00 00 00 00 00 00  01 00 00"
                                          "73 70 72 69 6e 74 30 31 00 00 00 00 00 00 00 00"
                                          "00 00 00 00 00 00 00 00 00  00 00 00 00")));
  ASSERT_EQ(first->body.size(), 40u);

  LobbyTestServer::Request(b, "sprint01");
  const auto second = b.tcp->Receive();
  ASSERT_TRUE(second);
  ASSERT_EQ(second->body.size(), 48u);
  const auto accepted = second->Decode<LobbyAccepted>();
  EXPECT_EQ(accepted.lobby_id, 1u);
  EXPECT_EQ(accepted.is_leader, 0);
  ASSERT_EQ(accepted.players.size(), 1u);
  EXPECT_EQ(accepted.players[0], (LobbyPlayerEntry{1, 0, {}, a.id}));

  const auto joined = a.tcp->Expect<LobbyPlayerJoined>();
  EXPECT_EQ(joined.body.player, (LobbyPlayerEntry{0, 0, {}, b.id}));
  EXPECT_EQ(joined.header.connection_id, 0u);
  // bob hears of nobody joining: his next packet is his own ready.
  b.tcp->Send(LobbyPlayerReady{});
  EXPECT_EQ(b.tcp->Expect<LobbyPlayerReady>().header.connection_id, b.id);
}

TEST_F(LobbyFlow, AJoinIsReportedToTelemetryWithTheLobbysRaceId) {
  Client a = server_.Connect("alice");
  Join(a, "sprint01");
  const auto joined = [&] {
    for (const HttpPost& post : server_.Telemetry().Posts()) {
      if (post.path == "/api/vek/v1/telemetry/game/server/player_joined_lobby") return post.body;
    }
    return std::string();
  };
  ASSERT_TRUE(WaitFor([&] { return !joined().empty(); }));
  EXPECT_EQ(joined(), R"({"event_id":"sprint01","username":"alice"})");
}

TEST_F(LobbyFlow, RaceIdsOutsideTwoToSixteenCharactersCloseTheConnection) {
  struct Case {
    std::string race_id;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"a", false}, {"ab", true}, {"abcdefghijklmnop", true}, {"abcdefghijklmnopq", false}};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.race_id);
    // A name of its own: the client of the case before may still be leaving.
    Client client = server_.Connect("racer" + std::to_string(i));
    SendRawRequest(client, c.race_id);
    if (c.accepted) {
      // The clients of the cases before leave the server, which tells this one.
      auto answer = client.tcp->Receive();
      while (answer && answer->Type() == PacketType::PlayerLeft) answer = client.tcp->Receive();
      ASSERT_TRUE(answer);
      ASSERT_EQ(answer->Type(), PacketType::LobbyAccepted);
      EXPECT_EQ(RaceIdOf(answer->Decode<LobbyAccepted>()), c.race_id);
    } else {
      EXPECT_TRUE(client.tcp->WaitClosed());
    }
  }
}

TEST_F(LobbyFlow, ReadyingUpTellsEveryMemberAndTheLastReadyStartsTheRace) {
  Client a = server_.Connect("alice");
  Client b = server_.Connect("bob");
  Join(a, "sprint01");
  Join(b, "sprint01");
  a.tcp->Expect<LobbyPlayerJoined>();
  const auto lobby = server_.Lobbies().Lobbies().front();

  a.tcp->Send(LobbyPlayerReady{});
  for (Client* c : {&a, &b}) {
    const auto ready = c->tcp->Receive();
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->Type(), PacketType::LobbyPlayerReady);
    EXPECT_EQ(ready->header.connection_id, a.id);
    EXPECT_EQ(ready->body, Hex("00"));
  }
  EXPECT_FALSE(lobby->IsStarted());

  b.tcp->Send(LobbyPlayerReady{});
  for (Client* c : {&a, &b}) EXPECT_EQ(c->tcp->Expect<LobbyPlayerReady>().header.connection_id, b.id);
  EXPECT_TRUE(lobby->IsStarted());
  EXPECT_EQ(lobby->GetRacers().size(), 2u);
  EXPECT_EQ(server_.Calls().starts.load(), 1);
  EXPECT_EQ(server_.Calls().joins.load(), 2);
}

TEST_F(LobbyFlow, EachPassSendsTheLeaderboardOfALobbyWithAGamemodeAndNoneWithout) {
  Client a = server_.Connect("alice");
  Client b = server_.Connect("bob");
  Client c = server_.Connect("carol");
  Join(a, "sprint01");
  Join(b, "sprint01");
  a.tcp->Expect<LobbyPlayerJoined>();
  Join(c, "drag01");
  for (Client* client : {&a, &b, &c}) client->tcp->Send(LobbyPlayerReady{});
  // alice and bob each hear both readies, in whichever order they were handled.
  for (Client* client : {&a, &b, &a, &b, &c}) client->tcp->Expect<LobbyPlayerReady>();
  ASSERT_TRUE(WaitFor([&] {
    for (const auto& lobby : server_.Lobbies().Lobbies()) {
      if (!lobby->IsStarted()) return false;
    }
    return true;
  }));

  for (float pass = 1; pass <= 2; ++pass) {
    server_.Lobbies().UpdateLobbies();
    for (Client* client : {&a, &b}) {
      const auto board = client->tcp->Expect<RaceLeaderboardUpdate>();
      // bob's higher id earns more points each pass, so he leads.
      const std::vector<RaceLeaderboardEntry> expected = {{b.id, pass * b.id, false, false},
                                                          {a.id, pass * a.id, false, false}};
      EXPECT_EQ(board.body.entries, expected);
    }
  }
  // carol's lobby has no gamemode: what reaches her next is her own repeated ready.
  c.tcp->Send(LobbyPlayerReady{});
  EXPECT_EQ(c.tcp->Expect<LobbyPlayerReady>().header.connection_id, c.id);
}

TEST_F(LobbyFlow, LeavingAndDisconnectingAreToldToTheOthers) {
  Client a = server_.Connect("alice");
  Client b = server_.Connect("bob");
  Client c = server_.Connect("carol");
  Join(a, "sprint01");
  Join(b, "sprint01");
  Join(c, "sprint01");
  a.tcp->Expect<LobbyPlayerJoined>();
  a.tcp->Expect<LobbyPlayerJoined>();
  b.tcp->Expect<LobbyPlayerJoined>();

  // The leader leaves: the flags are sent as 0 all the same.
  a.tcp->Send(LobbyPlayerLeftIn{});
  for (Client* client : {&b, &c}) {
    EXPECT_EQ(client->tcp->Expect<LobbyPlayerLeftOut>().body.player, (LobbyPlayerEntry{0, 0, {}, a.id}));
  }
  EXPECT_TRUE(server_.Log().Contains("[info] Player 'alice' left lobby for event 'sprint01'"));

  c.tcp->Close();
  EXPECT_EQ(b.tcp->Expect<LobbyPlayerLeftOut>().body.player, (LobbyPlayerEntry{0, 0, {}, c.id}));
  // Both were still connected when they left: the gamemode heard of each.
  EXPECT_TRUE(WaitFor([&] { return server_.Calls().leaves.load() == 2; }));
}

TEST_F(LobbyFlow, LeaveOrReadyFromAPlayerInNoLobbyGetsNoAnswer) {
  Client a = server_.Connect("alice");
  a.tcp->Send(LobbyPlayerLeftIn{});
  a.tcp->Send(LobbyPlayerReady{});
  // Frames are handled in order: the first answer is the one to the request.
  const auto accepted = Join(a, "sprint01");
  EXPECT_EQ(accepted.body.is_leader, 1);
  for (const std::string& line : server_.Log().Lines()) {
    EXPECT_EQ(line.find("left lobby"), std::string::npos) << line;
    EXPECT_EQ(line.find("readying up"), std::string::npos) << line;
  }
}

TEST_F(LobbyFlow, WhoIsNotOfferedALobbyGetsANewOne) {
  // The ninth joiner of a full lobby.
  std::vector<Client> racers;
  for (int i = 0; i < 9; ++i) {
    racers.push_back(server_.Connect("racer" + std::to_string(i)));
    const auto accepted = Join(racers.back(), "sprint01");
    EXPECT_EQ(accepted.body.lobby_id, i < 8 ? 1u : 2u);
    EXPECT_EQ(accepted.body.is_leader, i == 0 || i == 8 ? 1 : 0);
    EXPECT_EQ(accepted.body.players.size(), i < 8 ? static_cast<std::size_t>(i) : 0u);
  }

  // A lobby whose only member is ready has started and is not offered again.
  Client a = server_.Connect("alice");
  EXPECT_EQ(Join(a, "circuit01").body.lobby_id, 3u);
  a.tcp->Send(LobbyPlayerReady{});
  a.tcp->Expect<LobbyPlayerReady>();
  Client b = server_.Connect("bob");
  EXPECT_EQ(Join(b, "circuit01").body.lobby_id, 4u);

  // Race ids that differ only in case are different races.
  Client c = server_.Connect("carol");
  const auto upper = Join(c, "SPRINT01");
  EXPECT_EQ(upper.body.lobby_id, 5u);
  EXPECT_EQ(RaceIdOf(upper.body), "SPRINT01");
  EXPECT_EQ(server_.Lobbies().Lobbies().size(), 5u);
}

TEST_F(LobbyFlow, ARaceIdThatNoRaceFileHasIsRefusedWithInvalidRace) {
  Client a = server_.Connect("alice");
  LobbyTestServer::Request(a, "nosuchrace");
  EXPECT_EQ(a.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "Invalid race");
  EXPECT_TRUE(a.tcp->WaitClosed());
  EXPECT_TRUE(server_.Lobbies().Lobbies().empty());
  EXPECT_TRUE(server_.Log().Contains(
      "[info] Disconnected player 'alice': Failed to get free lobby (race_id=nosuchrace)"));
}

TEST_F(LobbyFlow, ALobbyThatHasBecomeEmptyIsForgotten) {
  Client a = server_.Connect("alice");
  Client b = server_.Connect("bob");
  EXPECT_EQ(Join(a, "sprint01").body.lobby_id, 1u);
  const auto first = server_.Lobbies().Lobbies().front();
  a.tcp->Send(LobbyPlayerLeftIn{});
  ASSERT_TRUE(WaitFor([&] { return first->IsAbandoned(); }));
  // alice was alone: her lobby can never be joined again, and is gone from the list.
  EXPECT_EQ(Join(b, "sprint01").body.lobby_id, 2u);
  const auto lobbies = server_.Lobbies().Lobbies();
  ASSERT_EQ(lobbies.size(), 1u);
  EXPECT_EQ(lobbies.front()->LobbyId(), 2);

  // Asking again leaves the lobby first: bob, alone, gets a new one, and the old one goes.
  EXPECT_EQ(Join(b, "sprint01").body.lobby_id, 3u);
  EXPECT_EQ(server_.Lobbies().Lobbies().size(), 1u);
  b.tcp->Close();
  ASSERT_TRUE(WaitFor([&] { return server_.Network().GetConnectionById(b.id) == nullptr; }));
  EXPECT_TRUE(server_.Lobbies().Lobbies().empty());
}

}  // namespace lobby_flow_test
}  // namespace
}  // namespace vek::test

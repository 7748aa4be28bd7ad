// The lobby update thread: a failing race mode, the thread on the server's clock, and players who
// leave while a pass runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "racing/LobbyService.h"
#include "racing/LobbyTestServer.h"
#include "support/ManualClock.h"
#include "support/WaitFor.h"
#include "wire/packets/chat.h"
#include "wire/packets/racing.h"

namespace vek::test {
namespace {
namespace lobby_update_test {

using namespace packets::racing;
using Client = LobbyTestServer::Client;

std::string ChatText(const testclient::ReceivedPacket& packet) {
  return std::string(packet.body.begin(), std::find(packet.body.begin(), packet.body.end(), 0));
}

// The client joins the race alone and readies up, which starts it.
void StartAlone(Client& client, const std::string& race_id) {
  LobbyTestServer::Request(client, race_id);
  client.tcp->Expect<LobbyAccepted>();
  client.tcp->Send(LobbyPlayerReady{});
  client.tcp->Expect<LobbyPlayerReady>();
}

TEST(LobbyUpdate, AGamemodeThatThrowsIsToldOnceAndTheLobbyGoesOnWithoutIt) {
  LobbyTestServer server;
  Client a = server.Connect("alice");
  StartAlone(a, "circuit01");
  const auto lobby = server.Lobbies().Lobbies().front();

  server.Lobbies().UpdateLobbies();
  const auto line = a.tcp->Receive();
  ASSERT_TRUE(line);
  ASSERT_EQ(line->Type(), PacketType::ChatMessage);
  EXPECT_EQ(line->header.connection_id, 0u);
  EXPECT_EQ(
      ChatText(*line),
      "[ERROR] There has been a problem with this lobby's gamemode. Please report this to the developers. "
      "Technical information: [lobby/1/circuit01]");
  EXPECT_TRUE(server.Log().Contains(
      "[error] [lobby/1/circuit01] Shutting down gamemode due to exception: the race mode failed"));

  server.Lobbies().UpdateLobbies();
  EXPECT_EQ(server.Calls().race_updates.load(), 1);
  EXPECT_FALSE(lobby->HasGamemode());
  EXPECT_TRUE(lobby->HasPlayer(a.id));
  EXPECT_EQ(server.Lobbies().Lobbies().size(), 1u);
  // Nothing more came: the next packet is the answer to this ready.
  a.tcp->Send(LobbyPlayerReady{});
  EXPECT_EQ(a.tcp->Expect<LobbyPlayerReady>().header.connection_id, a.id);
}

TEST(LobbyUpdate, TheThreadRunsAPassEachPeriodOfTheServersClock) {
  LobbyTestServer server;
  Client a = server.Connect("alice");
  StartAlone(a, "sprint01");
  ManualClock& clock = server.Clock();
  // The thread ran its first pass at start and waits for the next period.
  ASSERT_TRUE(WaitFor([&] { return clock.WaitsBegun() > 0; }));
  const auto waits = clock.WaitsBegun();
  clock.Advance(server::kLobbyUpdatePeriod);
  EXPECT_EQ(a.tcp->Expect<RaceLeaderboardUpdate>().body.entries.size(), 1u);
  EXPECT_TRUE(WaitFor([&] { return clock.WaitsBegun() > waits; }));
}

TEST(LobbyUpdate, ADisconnectDuringAPassLeavesNoLobbyHoldingAClosedConnection) {
  // Rounds of two racers, one of whom hangs up while passes run back to back.
  constexpr int kRounds = 30;
  LobbyTestServer server;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    // A round a second, as players come and go: the relay budget of the address they share opens
    // again for each.
    server.Clock().Advance(std::chrono::seconds(1));
    Client stays = server.Connect("stays");
    Client leaves = server.Connect("leaves");
    for (Client* c : {&stays, &leaves}) {
      LobbyTestServer::Request(*c, "sprint01");
      c->tcp->Expect<LobbyAccepted>();
    }
    for (Client* c : {&stays, &leaves}) c->tcp->Send(LobbyPlayerReady{});

    std::atomic<bool> stop{false};
    std::thread passes([&] {
      while (!stop) server.Lobbies().UpdateLobbies();
    });
    leaves.tcp->Close();
    const bool gone = WaitFor([&] { return server.Network().GetConnectionById(leaves.id) == nullptr; });
    stop = true;
    passes.join();
    ASSERT_TRUE(gone);

    for (const auto& lobby : server.Lobbies().Lobbies()) {
      for (const auto& member : lobby->GetPlayers()) {
        EXPECT_NE(server.Network().GetConnectionById(member->uid), nullptr) << "member " << member->uid;
      }
    }
    stays.tcp->Close();
    ASSERT_TRUE(WaitFor([&] { return server.Network().GetConnectionById(stays.id) == nullptr; }));
  }
  EXPECT_TRUE(server.Lobbies().Lobbies().empty());
}

}  // namespace lobby_update_test
}  // namespace
}  // namespace vek::test

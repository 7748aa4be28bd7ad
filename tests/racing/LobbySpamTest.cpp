// One lobby member repeating a lobby packet as fast as its socket takes it costs the other members
// and the log no more than the relay budget its chat and vehicle changes draw on too: what the
// server tells the others of requests and readies, and logs of them, is held to a few a second of
// the server's clock; a leave is told once, since only a member can leave. The server's clock moves
// one second a round, once the spammer's packets of that round have been handled.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "chat/CommandService.h"
#include "core/CoreLimits.h"
#include "racing/GameLobby.h"
#include "racing/LobbyService.h"
#include "racing/LobbyTestServer.h"
#include "support/FloodRounds.h"
#include "support/WaitFor.h"
#include "wire/packets/chat.h"
#include "wire/packets/racing.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace lobby_spam_test {

using namespace packets::racing;
using Client = LobbyTestServer::Client;

constexpr int kRounds = 3;
constexpr int kPacketsPerRound = 2'000;

struct LobbySpamCase {
  const char* name;
  std::function<void(Client&)> send;
  // What the reader may be told of the spammer in all, and the lines the server may log of it.
  std::size_t relayed_at_most;
  std::string logged;
  std::size_t logged_at_most;
  // Whether the server drops some and says so in the log.
  bool dropped;
};

void PrintTo(const LobbySpamCase& spam, std::ostream* os) {
  *os << spam.name;
}

// The lobby packets the reader was told of the player until the chat line text came.
std::size_t ToldOfUntil(testclient::TestClient& reader, std::uint32_t player, const std::string& text) {
  std::size_t told = 0;
  for (;;) {
    const auto packet = reader.Receive();
    if (!packet) {
      ADD_FAILURE() << "the reader was disconnected, or the line did not come";
      return told;
    }
    switch (packet->Type()) {
      case PacketType::LobbyPlayerJoined:
        told += packet->Decode<LobbyPlayerJoined>().player.uid == player ? 1 : 0;
        break;
      case PacketType::LobbyPlayerLeftOut:
        told += packet->Decode<LobbyPlayerLeftOut>().player.uid == player ? 1 : 0;
        break;
      case PacketType::LobbyPlayerReady:
        told += packet->header.connection_id == player ? 1 : 0;
        break;
      case PacketType::ChatMessage: {
        const auto end = std::find(packet->body.begin(), packet->body.end(), 0);
        if (std::string(packet->body.begin(), end) == text) return told;
        break;
      }
      default:
        break;
    }
  }
}

class LobbySpam : public ::testing::TestWithParam<LobbySpamCase> {
 protected:
  LobbyTestServer server_;
};

TEST_P(LobbySpam, CostsTheOthersAndTheLogNoMoreThanTheRelayBudget) {
  const LobbySpamCase& spam = GetParam();
  std::atomic<int> rounds_ended{0};
  RegisterRoundEnded(*server_.Chat().Commands(), rounds_ended);

  // The reader keeps the lobby open (it never readies) and reads only at the end.
  Client reader = server_.Connect("reader");
  Client bystander = server_.Connect("bystander");
  Client spammer = server_.Connect("spammer");
  LobbyTestServer::Request(reader, "sprint01");
  reader.tcp->Expect<LobbyAccepted>();
  LobbyTestServer::Request(spammer, "sprint01");
  spammer.tcp->Expect<LobbyAccepted>();
  const std::size_t log_lines_before = CountLinesWith(server_.Log().Lines(), spam.logged);

  for (int round = 0; round < kRounds; ++round) {
    for (int i = 0; i < kPacketsPerRound; ++i) spam.send(spammer);
    spammer.tcp->Send(packets::chat::ChatMessage{std::string(kRoundEndedCommand)});
    ASSERT_TRUE(WaitFor([&] { return rounds_ended.load() == round + 1; }))
        << "round " << round << " was not handled";
    server_.Clock().Advance(std::chrono::seconds(1));
  }

  const std::string hello = "still with us?";
  bystander.tcp->Send(packets::chat::ChatMessage{hello});
  // The spammer's join, which the reader was told of before the flood, counts too.
  EXPECT_LE(ToldOfUntil(*reader.tcp, spammer.id, hello), 1 + spam.relayed_at_most);
  const std::vector<std::string> lines = server_.Log().Lines();
  EXPECT_LE(CountLinesWith(lines, spam.logged) - log_lines_before, spam.logged_at_most);
  // The drops are told to the log now and then, each line naming how many it stands for.
  const std::size_t drop_lines = CountLinesWith(lines, "Lobby relay: player 'spammer'@");
  EXPECT_LE(drop_lines, spam.dropped ? 1u : 0u);
  EXPECT_GE(drop_lines, spam.dropped ? 1u : 0u);
}

constexpr std::size_t kRequestsLetThrough = kRounds * server::kLobbyRequestsPerSecond;
constexpr std::size_t kReadiesLetThrough = kRounds * server::kLobbyReadiesPerSecond;

INSTANTIATE_TEST_SUITE_P(
    Lobbies, LobbySpam,
    ::testing::Values(
        // Each request takes the spammer out of the reader's lobby and back into it.
        LobbySpamCase{"Requests", [](Client& c) { LobbyTestServer::Request(c, "sprint01"); },
                      2 * kRequestsLetThrough, "Player 'spammer' requests lobby for event",
                      kRequestsLetThrough, true},
        // A ready is told to every member again, however often it comes.
        LobbySpamCase{"Readies", [](Client& c) { c.tcp->Send(LobbyPlayerReady{}); }, kReadiesLetThrough,
                      "Player 'spammer' readying up for event", kReadiesLetThrough, true},
        // Only a member can leave: the first leave is told, the others cost nothing.
        LobbySpamCase{"Leaves", [](Client& c) { c.tcp->Send(LobbyPlayerLeftIn{}); }, 1,
                      "Player 'spammer' left lobby for event", 1, false}),
    [](const ::testing::TestParamInfo<LobbySpamCase>& info) { return std::string(info.param.name); });

// The next LobbyAccepted, passing over the rest.
LobbyAccepted NextAccepted(testclient::TestClient& client) {
  for (;;) {
    const auto packet = client.Receive();
    if (!packet) throw std::runtime_error("no LobbyAccepted came");
    if (packet->Type() == PacketType::LobbyAccepted) return packet->Decode<LobbyAccepted>();
  }
}

constexpr std::string_view kLobbyNotice =
    " ! You are sending lobby requests too fast; the ones over the limit were ignored.";

// A request beyond the budget is ignored whole: the player stays in its lobby, hears why once,
// and the others hear nothing of it; the next second takes it.
TEST(LobbyOverTheBudget, ARequestIsIgnoredWholeAndThePlayerStaysInItsLobby) {
  LobbyTestServer server;
  Client watcher = server.Connect("watcher");
  Client speedy = server.Connect("speedy");
  LobbyTestServer::Request(watcher, "sprint01");
  watcher.tcp->Expect<LobbyAccepted>();
  for (std::uint32_t i = 0; i < server::kLobbyRequestsPerSecond; ++i) {
    LobbyTestServer::Request(speedy, "sprint01");
    EXPECT_EQ(NextAccepted(*speedy.tcp).lobby_id, 1u);
  }
  LobbyTestServer::Request(speedy, "ab");
  EXPECT_EQ(ReadChat(*speedy.tcp).text, kLobbyNotice);
  EXPECT_TRUE(server.Chat().Whole().WaitForLogLine("Lobby relay: player 'speedy'@"));

  // The watcher heard of each join, and of each leave but the last request's.
  const std::string hello = "anyone there?";
  ChatTestServer::Say(watcher, hello);
  EXPECT_EQ(ToldOfUntil(*watcher.tcp, speedy.id, hello), 2 * server::kLobbyRequestsPerSecond - 1);
  ASSERT_EQ(server.Lobbies().Lobbies().size(), 1u);
  EXPECT_TRUE(server.Lobbies().Lobbies().front()->HasPlayer(speedy.id));

  server.Clock().Advance(std::chrono::seconds(1));
  LobbyTestServer::Request(speedy, "ab");
  EXPECT_EQ(std::string(NextAccepted(*speedy.tcp).race_id.data()), "ab");
}

}  // namespace lobby_spam_test
}  // namespace
}  // namespace vek::test

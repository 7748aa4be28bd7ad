// The roads that end a connection, driven over loopback against the in-process server: a
// mishandled packet, a throwing handler and a client that goes away.
#include <gtest/gtest.h>

#include <string>

#include "core/InProcessServer.h"
#include "core/LoopbackClient.h"
#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "wire/PacketHeader.h"
#include "wire/Quorvex.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace connection_lifecycle_test {

using server::components::SignedPlayer;

// Fixture over the in-process server with two readers of its state: the telemetry posts it has
// made and how many connections its network lists.
class ConnectionLifecycle : public InProcessTest {
 protected:
  // True when any post went to a path ending in path_end and its body holds body_part as plain
  // text, so a fragment such as "reason":"Packet mishandled" matches whatever fields sit around
  // it.
  bool TelemetryHas(const std::string& path_end, const std::string& body_part) {
    for (const TelemetryPost& post : Server().TelemetryPosts()) {
      if (post.path.ends_with(path_end) && post.body.find(body_part) != std::string::npos) return true;
    }
    return false;
  }

  // Counts every connection listed, signed in or not; tests take it before a client leaves and
  // expect one fewer in the departure announcement.
  std::size_t Listed() { return Server().Network().Connections().size(); }
};

// Where a text starts in the log written after `from`, or npos.
std::size_t Find(const std::string& log, std::size_t from, const std::string& text) {
  // Tests pass as `from` the log's size taken before their action, so a line logged earlier, such
  // as a previous case's "Removing connection", never matches.
  return log.find(text, from);
}

TEST_F(ConnectionLifecycle, AMishandledPacketEndsTheConnectionAndTellsEveryone) {
  InProcessServer& server = Server();
  LoopbackClient watcher(Server());
  watcher.SignIn("watcher_m");
  LoopbackClient player(Server());
  player.SignIn("mishandler", {.in_lobby = true});
  const auto server_side = player.ServerSide();
  ASSERT_TRUE(server_side);
  ASSERT_TRUE(server_side->GetComponent<SignedPlayer>()->CurrentLobby());
  const std::size_t listed = Listed();
  // Marks where this test's own log lines begin.
  const std::size_t from = server.Log().size();

  player.tcp.Send(Mishandle{});

  EXPECT_TRUE(player.tcp.WaitClosed());
  const auto left = watcher.tcp.Expect<packets::players::PlayerLeft>();
  EXPECT_EQ(left.header.connection_id, player.id);
  EXPECT_EQ(left.body.name, "mishandler");
  // With the watcher and the mishandler listed, say 2, the announcement carries 1: the departing
  // player is no longer counted online.
  EXPECT_EQ(left.body.new_online, listed - 1);
  // Polled, since the departure packet reaching the watcher does not show the telemetry post has
  // been made yet.
  EXPECT_TRUE(
      WaitFor([&] { return TelemetryHas("/player_disconnected", R"("reason":"Packet mishandled")"); }));
  EXPECT_TRUE(TelemetryHas("/player_disconnected", R"("username":"mishandler")"));
  EXPECT_FALSE(server_side->GetComponent<SignedPlayer>()->CurrentLobby()) << "taken out of its lobby";
  EXPECT_FALSE(server.Network().GetConnectionById(player.id));
  const std::string log = server.Log();
  const std::string removing =
      "[info] Removing connection 127.0.0.1:" + std::to_string(player.tcp.LocalTcpEndpoint().port());
  EXPECT_NE(Find(log, from, removing), std::string::npos) << log.substr(from);
  EXPECT_EQ(Find(log, from, "left the game"), std::string::npos) << "the later peer close finds it gone";
}

TEST_F(ConnectionLifecycle, AThrowingHandlerIsLoggedBeforeTheConnectionIsRemoved) {
  InProcessServer& server = Server();
  // The expected warning wording differs for a signed-in player and a bare client; {id} stands for
  // the connection id until it is substituted below.
  struct Case {
    bool signed_in;
    std::string line;  // before "Removing connection"; {id} is the connection id
  };
  // Clients stay in this vector until the test ends, so no client from the first case is destroyed
  // while the second runs.
  std::vector<std::unique_ptr<LoopbackClient>> clients;
  for (const Case& c :
       {Case{true, "Player 'thrower'[{id}] disconnected due to an exception: test handler failed"},
        Case{false, "Client [id={id}] disconnected due to an exception: test handler failed"}}) {
    SCOPED_TRACE(c.line);
    LoopbackClient& client = *clients.emplace_back(std::make_unique<LoopbackClient>(Server()));
    if (c.signed_in) client.SignIn("thrower");
    std::string line = c.line;
    // Swaps the first "{id}" (4 characters) for the id, e.g. "[{id}]" becomes "[7]" for connection
    // 7.
    line.replace(line.find("{id}"), 4, std::to_string(client.id));
    const std::size_t from = server.Log().size();

    client.tcp.Send(Throw{});

    EXPECT_TRUE(client.tcp.WaitClosed());
    // The client seeing its socket close does not by itself show the server has logged the
    // removal, so the log is read only after that line appears.
    ASSERT_TRUE(
        WaitFor([&] { return Find(server.Log(), from, "Removing connection") != std::string::npos; }));
    const std::string log = server.Log();
    const std::size_t exception_at = Find(log, from, "[warning] " + line);
    ASSERT_NE(exception_at, std::string::npos) << log.substr(from);
    // The exception warning must come first: a position past the removal, or npos, fails here.
    EXPECT_LT(exception_at, Find(log, from, "Removing connection"));
    EXPECT_FALSE(server.Network().GetConnectionById(client.id));
  }
}

TEST_F(ConnectionLifecycle, APlayerWhoLeavesIsAnnouncedAndReported) {
  InProcessServer& server = Server();
  LoopbackClient watcher(Server());
  watcher.SignIn("watcher_l");
  LoopbackClient player(Server());
  player.SignIn("leaver");
  const std::size_t listed = Listed();
  const std::size_t from = server.Log().size();

  // The client closes its own socket, the TCP road, whose reason starts "TCP disconnection: ec=".
  player.tcp.Close();

  const auto left = watcher.tcp.Expect<packets::players::PlayerLeft>();
  EXPECT_EQ(left.header.connection_id, player.id);
  EXPECT_EQ(left.body.new_online, listed - 1);
  EXPECT_TRUE(
      WaitFor([&] { return TelemetryHas("/player_disconnected", R"("reason":"TCP disconnection: ec=)"); }));
  const std::string log = server.Log();
  EXPECT_NE(
      Find(log, from, "[warning] Player 'leaver'[" + std::to_string(player.id) + "] left the game (ec="),
      std::string::npos)
      << log.substr(from);
  EXPECT_EQ(Find(log, from, "Removing connection"), std::string::npos);
}

TEST_F(ConnectionLifecycle, AFrameOfAnUnregisteredTypeIsIgnored) {
  LoopbackClient client(Server());
  PacketHeader header;
  header.type = static_cast<std::uint32_t>(kUnhandledType);
  quorvex::write_stream packet;
  packet.write(header);
  client.tcp.SendFrame(packet.take());
  // A frame with only a header of a type nothing handles must not end the connection; the Welcome
  // answered after it proves the connection is still served.
  client.tcp.Send(Hello{1});
  EXPECT_EQ(client.tcp.Expect<Welcome>().body.connection_id, client.id) << "still served after it";
}

TEST_F(ConnectionLifecycle, EveryConnectionObjectIsReleasedAfterItCloses) {
  InProcessServer& server = Server();
  ForgetServerConnections();
  const std::size_t listed = Listed();
  // Every third client signs in (i = 0, 3, …, 297: 100 of 300), so both signed and bare
  // connections are closed and must be released.
  for (int i = 0; i < 300; ++i) {
    LoopbackClient client(Server());
    if (i % 3 == 0) client.SignIn("cycler" + std::to_string(i));
    client.tcp.Close();
  }
  // The listing returning to its earlier size does not prove the objects are freed, so live
  // objects are checked separately next.
  EXPECT_TRUE(WaitFor([&] { return Listed() == listed; })) << Listed() << " listed, " << listed << " before";
  EXPECT_TRUE(WaitFor([&] { return LiveServerConnections() == 0; })) << LiveServerConnections() << " survive";
  (void)server;
}

}  // namespace connection_lifecycle_test
}  // namespace
}  // namespace vek::test

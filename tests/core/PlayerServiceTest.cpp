// The player service over loopback clients of the in-process server.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/InProcessServer.h"
#include "core/LoopbackClient.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "wire/Quorvex.h"
#include "wire/packets/control.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"
#include "wire/rivo/DualConnection.h"

namespace vek::test {
namespace {
namespace player_service_test {

using server::components::SignedPlayer;

// Each test gets a fresh in-process server from InProcessTest through Server(), and these helpers
// read that server's player service, network list and telemetry posts.
class PlayerService : public InProcessTest {
 protected:
  server::PlayerService& Players() { return Server().Players(); }

  // Counts every connection the network lists, signed in or still in its handshake; the online
  // counts carried by PlayerJoined and PlayerLeft are checked against this number.
  std::size_t Listed() { return Server().Network().Connections().size(); }

  // Posts to the path whose body holds every one of the parts.
  std::size_t TelemetryCount(const std::string& path_end, const std::vector<std::string>& body_parts) {
    // A post counts once at most, and only if its path ends with path_end and each part occurs
    // somewhere in its body; an empty parts list matches every post on that path.
    std::size_t n = 0;
    for (const TelemetryPost& post : Server().TelemetryPosts()) {
      bool all = post.path.ends_with(path_end);
      for (const std::string& part : body_parts) all = all && post.body.find(part) != std::string::npos;
      n += all ? 1 : 0;
    }
    return n;
  }
};

// Builds a string member as compact JSON writes it, e.g. Member("reason", "Timed out") gives
// "reason":"Timed out" with its quotes; nothing is escaped, so it suits only text without quotes
// or backslashes.
std::string Member(const std::string& key, const std::string& text) {
  return "\"" + key + "\":\"" + text + "\"";
}

TEST_F(PlayerService, DisconnectingASignedInPlayerTable) {
  struct Case {
    std::string name;
    std::string reason;
    std::string client_text;
    std::string sent;  // what the player is shown
  };
  // With an empty client text the player is shown the logged reason, as in the first case;
  // otherwise the client text replaces it, so the second case's reason reaches only the log and
  // telemetry.
  const std::vector<Case> cases = {
      {"timed_out", "Timed out", "", "Timed out"},
      {"cheater", "Sync check failed: speed 900 > 500", "Anti-Cheat Failure", "Anti-Cheat Failure"},
  };
  InProcessServer& server = Server();
  // Signed in so that the PlayerLeft broadcast for each disconnected player has a receiver to
  // check.
  LoopbackClient watcher(Server());
  watcher.SignIn("watcher_d");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient player(Server());
    player.SignIn(c.name);
    const auto connection = player.ServerSide();
    ASSERT_TRUE(connection);
    // Taken before the disconnect: the PlayerLeft count must be one less, since the leaving
    // connection is no longer listed.
    const std::size_t listed = Listed();
    // Log searches start here, so a line from an earlier case cannot satisfy this one.
    const std::size_t from = server.Log().size();

    EXPECT_EQ(Players().DisconnectPlayer(*connection, c.reason, c.client_text),
              rivo::HandlerResult::Mishandled);

    EXPECT_EQ(player.tcp.Expect<packets::core::NotifyDisconnect>().body.reason, c.sent);
    EXPECT_TRUE(player.tcp.WaitClosed());
    const auto left = watcher.tcp.Expect<packets::players::PlayerLeft>();
    EXPECT_EQ(left.header.connection_id, player.id);
    EXPECT_EQ(left.body.name, c.name);
    EXPECT_EQ(left.body.new_online, listed - 1);
    // The shared pointer keeps the connection object readable after the network has dropped it
    // from its list.
    EXPECT_TRUE(connection->IsClosing());
    EXPECT_FALSE(server.Network().GetConnectionById(player.id));
    const std::string line = "[info] Disconnected player '" + c.name + "': " + c.reason;
    EXPECT_NE(server.Log().find(line, from), std::string::npos) << server.Log().substr(from);
    // Telemetry posts arrive asynchronously, so the count is polled rather than read once.
    EXPECT_TRUE(WaitFor([&] {
      return TelemetryCount("/player_disconnected",
                            {Member("username", c.name), Member("reason", c.reason)}) == 1;
    }));

    // A second disconnect of the same connection tells nobody anything.
    Players().DisconnectPlayer(*connection, c.reason, c.client_text);
    // The sentinel is broadcast after the second disconnect; if it is the watcher's next packet,
    // no second PlayerLeft was sent in between.
    BroadcastSentinel(Server());
    ExpectSentinel(watcher.tcp);
    // Telemetry goes out in order: once a later event has arrived, no second one will.
    LoopbackClient marker(Server());
    marker.SignIn(c.name + "_marker");
    Players().DisconnectPlayer(*marker.ServerSide(), "marker", "");
    watcher.tcp.Expect<packets::players::PlayerLeft>();
    EXPECT_TRUE(WaitFor([&] {
      return TelemetryCount("/player_disconnected", {Member("username", c.name + "_marker")}) == 1;
    }));
    // The marker's post does not match here: its body holds "username":"<name>_marker", and the
    // quote that Member appends right after the name is not found there.
    EXPECT_EQ(TelemetryCount("/player_disconnected", {Member("username", c.name)}), 1u);
    const std::string log = server.Log().substr(from);
    // find equals rfind only when the line occurs at most once, and it was found above, so exactly
    // once.
    EXPECT_EQ(log.find(line), log.rfind(line)) << "logged once";
  }
}

TEST_F(PlayerService, DisconnectingAConnectionThatNeverSignedInOnlyClosesIt) {
  InProcessServer& server = Server();
  LoopbackClient watcher(Server());
  LoopbackClient client(Server());
  const auto connection = client.ServerSide();
  ASSERT_TRUE(connection);
  const std::size_t from = server.Log().size();

  // A connection that never signed in gets the same result as a signed-in one.
  EXPECT_EQ(Players().DisconnectPlayer(*connection, "Timed out", ""), rivo::HandlerResult::Mishandled);

  // Receive returns nothing once the stream ends, so the client saw no NotifyDisconnect before the
  // close.
  EXPECT_FALSE(client.tcp.Receive()) << "no packet before the end of the stream";
  EXPECT_TRUE(connection->IsClosing());
  EXPECT_FALSE(server.Network().GetConnectionById(client.id));
  BroadcastSentinel(Server());
  ExpectSentinel(watcher.tcp);
  // Nor is anything logged for it, since it has no player name.
  EXPECT_EQ(server.Log().find("Disconnected player", from), std::string::npos);
}

TEST_F(PlayerService, FindPlayerByNameFoldsOnlyAsciiLetters) {
  LoopbackClient mixed(Server());
  mixed.SignIn("MiXedCase_f");
  LoopbackClient umlaut(Server());
  umlaut.SignIn("\xC3\x84mil_f");  // "Ämil_f"
  // The neighbours of the letters in ASCII ('@' '[' before and after A-Z, '`' '{' around a-z)
  // differ by the same bit as the letters' cases: a fold that takes them too would make "[x]" and
  // "{x]" one player.
  LoopbackClient below(Server());
  below.SignIn("@below_f");
  LoopbackClient above(Server());
  above.SignIn("[above_f]");
  // Listed while the queries run, yet even the empty query must find nothing.
  LoopbackClient pending(Server());  // still in its handshake

  struct Case {
    std::string query;
    std::optional<std::uint32_t> found;
  };
  // Whole names are compared: "mixedcase" is a prefix and finds nothing. The bytes of "Ä" are
  // matched as they are while "mil_f" folds, and each bracket or '@' must match exactly, so
  // "{above_f]" and "[above_f}" both miss.
  const std::vector<Case> cases = {
      {"MiXedCase_f", mixed.id},       {"mixedcase_f", mixed.id},
      {"MIXEDCASE_F", mixed.id},       {"\xC3\x84MIL_F", umlaut.id},
      {"\xC3\xA4mil_f", std::nullopt},  // "ä" is not "Ä"
      {"mixedcase", std::nullopt},     {"", std::nullopt},
      {"@BELOW_F", below.id},          {"`below_f", std::nullopt},
      {"[ABOVE_F]", above.id},         {"{above_f]", std::nullopt},
      {"[above_f}", std::nullopt},     {"{above_f}", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const auto connection = Players().FindPlayerByName(c.query);
    if (c.found) {
      ASSERT_TRUE(connection);
      EXPECT_EQ(connection->ConnectionId(), *c.found);
    } else {
      EXPECT_FALSE(connection);
    }
  }
}

TEST_F(PlayerService, APlayerIsNeitherFoundNorCountedOnceItsConnectionEnds) {
  const std::uint32_t before = Players().CountOnlinePlayers();
  LoopbackClient leaving(Server());
  leaving.SignIn("Leaving_p");
  // Found in lower case although it signed in as "Leaving_p".
  const auto connection = Players().FindPlayerByName("leaving_p");
  ASSERT_TRUE(connection);
  EXPECT_EQ(Players().CountOnlinePlayers(), before + 1);
  Players().DisconnectPlayer(*connection, "test", "");
  // Polled, since the lookup is not checked to drop the connection at once.
  EXPECT_TRUE(WaitFor([&] { return Players().FindPlayerByName("leaving_p") == nullptr; }));
  EXPECT_EQ(Players().CountOnlinePlayers(), before);

  LoopbackClient again(Server());
  // The freed name can be taken again under another spelling, and the lookup then finds the new
  // connection.
  again.SignIn("LEAVING_P");
  const auto found = Players().FindPlayerByName("leaving_p");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ConnectionId(), again.id);
  EXPECT_EQ(Players().CountOnlinePlayers(), before + 1);
}

TEST_F(PlayerService, CountOnlinePlayersCountsOnlySignedInConnections) {
  const std::uint32_t before = Players().CountOnlinePlayers();
  LoopbackClient first(Server());
  first.SignIn("counted_1");
  LoopbackClient second(Server());
  // Never signs in, which is why the count grows by two and not three.
  LoopbackClient third(Server());
  third.SignIn("counted_3");
  EXPECT_EQ(Players().CountOnlinePlayers(), before + 2);
}

TEST_F(PlayerService, BroadcastPlayerJoinedTable) {
  struct Case {
    std::string name;
    SignInOptions options;
    lm::Vec4 color;
    std::vector<packets::roles::NicknamePrefix> prefixes;
  };
  const lm::Vec4 gold{1, 0.8f, 0, 1};
  // Without a role the name is white with no prefixes; a hidden role keeps its colour but adds no
  // prefix.
  const std::vector<Case> cases = {
      {"no_role", {}, {1, 1, 1, 1}, {}},
      {"shown_role",
       {.has_role = true, .fe_name = "VIP", .show_fe_name = true, .color = gold},
       gold,
       {{gold, "VIP"}}},
      {"hidden_role", {.has_role = true, .fe_name = "VIP", .show_fe_name = false, .color = gold}, gold, {}},
  };
  LoopbackClient watcher(Server());
  LoopbackClient pending(Server());  // still in its handshake: counted all the same
  // Kept to the end: a player who leaves would be announced to the others.
  std::vector<std::unique_ptr<LoopbackClient>> players;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient& player = *players.emplace_back(std::make_unique<LoopbackClient>(Server()));
    player.SignIn(c.name, c.options);
    // Includes the watcher, the pending client and every player so far, this one too.
    const std::size_t listed = Listed();

    // Called by the test, not by sign-in; each receiver's next packet below is expected to be this
    // broadcast.
    Players().BroadcastPlayerJoined(*player.ServerSide());

    // Every earlier player is a receiver again: each consumed its previous PlayerJoined in its own
    // iteration, so the next one waiting is this one.
    std::vector<testclient::TestClient*> receivers{&watcher.tcp, &pending.tcp};
    for (const auto& each : players) receivers.push_back(&each->tcp);
    for (testclient::TestClient* client : receivers) {
      const auto joined = client->Expect<packets::players::PlayerJoined>();
      EXPECT_EQ(joined.header.connection_id, player.id);
      EXPECT_EQ(joined.body.new_online, listed);
      EXPECT_EQ(joined.body.name, c.name);
      EXPECT_EQ(joined.body.name_color, c.color);
      EXPECT_EQ(joined.body.name_prefixes, c.prefixes);
    }
    EXPECT_TRUE(WaitFor([&] {
      // Polled: telemetry is posted asynchronously, and no case signs in an admin.
      return TelemetryCount("/player_connected", {Member("username", c.name), R"("is_admin":false)"}) == 1;
    }));
  }

  // Nothing for a connection that has not signed in.
  Players().BroadcastPlayerJoined(*pending.ServerSide());
  // The watcher's next packet is the sentinel, so the unsigned connection was not announced.
  BroadcastSentinel(Server());
  ExpectSentinel(watcher.tcp);
}

TEST_F(PlayerService, RespawnPlayerSilentlyTable) {
  // Two customizations with different values, so the stored one shows which was kept.
  VehicleCustomization block{};
  block.visual_parts[0] = 0x1234;
  block.preset = 7;
  VehicleCustomization marked{};
  marked.visual_parts[0] = 0xBEEF;
  marked.visual_parts[1] = 0xDEAD;
  struct Case {
    std::string name;
    std::optional<VehicleCustomization> sent;
    VehicleCustomization stored;
  };
  LoopbackClient watcher(Server());
  std::vector<std::unique_ptr<LoopbackClient>> players;
  for (const Case& c : {Case{"with_block", block, block}, Case{"without_block", std::nullopt, marked}}) {
    SCOPED_TRACE(c.name);
    LoopbackClient& player = *players.emplace_back(std::make_unique<LoopbackClient>(Server()));
    player.SignIn(c.name);
    const auto connection = player.ServerSide();

    // Sent to everyone, including the respawned player itself, with the block only when given.
    Players().RespawnPlayerSilently(*connection, 0xCAFE, c.sent);

    std::vector<testclient::TestClient*> receivers{&watcher.tcp};
    for (const auto& each : players) receivers.push_back(&each->tcp);
    for (testclient::TestClient* client : receivers) {
      const auto respawn = client->Expect<packets::control::PlayerSilentRespawn>();
      EXPECT_EQ(respawn.header.connection_id, player.id);
      EXPECT_EQ(respawn.body.model, 0xCAFEu);
      ASSERT_EQ(respawn.body.tuning.has_value(), c.sent.has_value());
      if (c.sent) {
        // Compared through their serialized bytes.
        EXPECT_EQ(quorvex::to_bytes(*respawn.body.tuning), quorvex::to_bytes(*c.sent));
      }
    }
    // The new model is stored on the player whether or not a block was sent.
    const auto vehicle = connection->GetComponent<SignedPlayer>()->CurrentVehicle();
    EXPECT_EQ(vehicle.model_hash, 0xCAFEu);
    EXPECT_EQ(quorvex::to_bytes(vehicle.customization), quorvex::to_bytes(c.stored));
  }
}

TEST_F(PlayerService, TeleportReachesOnlyItsPlayer) {
  LoopbackClient mover(Server());
  mover.SignIn("mover");
  LoopbackClient other(Server());
  other.SignIn("other");

  Players().TeleportPlayer(*mover.ServerSide(), {1.5f, -2, 300});
  // After the sentinel, the other player's next packet must be it, so the teleport went to the
  // mover alone.
  BroadcastSentinel(Server());

  const auto teleport = mover.tcp.Expect<packets::control::LocalTeleportRequest>();
  // Sent with connection id 0 rather than the mover's id.
  EXPECT_EQ(teleport.header.connection_id, 0u);
  EXPECT_EQ(teleport.body.new_position, (lm::Vec3{1.5f, -2, 300}));
  ExpectSentinel(mover.tcp);
  ExpectSentinel(other.tcp);
}

TEST_F(PlayerService, VehicleControlCommandsGoToEveryone) {
  LoopbackClient racer(Server());
  racer.SignIn("racer");
  // Never signs in, yet receives the command as well.
  LoopbackClient other(Server());

  Players().SendVehicleControlCommand(*racer.ServerSide(), 1, 0x7000);

  for (testclient::TestClient* client : {&racer.tcp, &other.tcp}) {
    const auto command = client->Expect<packets::control::VehicleControlCommand>();
    EXPECT_EQ(command.header.connection_id, racer.id);
    EXPECT_EQ(command.body.action, 1u);
    EXPECT_EQ(command.body.param, 0x7000u);
  }
}

TEST_F(PlayerService, BanPlayerStoresTheBanAndDisconnectsAnOnlinePlayer) {
  LoopbackClient banned(Server());
  banned.SignIn("banned_one");

  // Permanent with both numbers 0; the player is shown the reason with the permanence flag.
  EXPECT_TRUE(Players().BanPlayer("banned_one", "wallriding", true, 0, 0));
  EXPECT_EQ(banned.tcp.Expect<packets::core::NotifyDisconnect>().body.reason,
            "Banned: wallriding (permanent=true)");
  EXPECT_TRUE(banned.tcp.WaitClosed());
  EXPECT_TRUE(WaitFor([&] {
    return TelemetryCount("/player_banned", {Member("username", "banned_one"), Member("reason", "wallriding"),
                                             R"("end_time":0)"}) == 1;
  }));
  // The ban is stored under the name and readable after the player has left.
  const auto bans = Players().GetBansOfPlayer("banned_one");
  ASSERT_EQ(bans.size(), 1u);
  EXPECT_EQ(bans[0].reason, "wallriding");

  // Not online: stored, nobody disconnected.
  EXPECT_TRUE(Players().BanPlayer("ghost_player", "spam", false, 0, 4102444800));
  EXPECT_EQ(Players().GetActiveBansOfPlayer("ghost_player").size(), 1u);
  // Expiring returns the count of bans it affected, here one; the ban stays stored but no longer
  // counts as active.
  EXPECT_EQ(Players().RemoveBans("ghost_player", server::BanRemovalMode::Expire, 0, 0), 1);
  EXPECT_TRUE(Players().GetActiveBansOfPlayer("ghost_player").empty());
  EXPECT_EQ(Players().GetBansOfPlayer("ghost_player").size(), 1u) << "expired, not deleted";
}

}  // namespace player_service_test
}  // namespace
}  // namespace vek::test

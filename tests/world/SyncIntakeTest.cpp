// Vehicle states streamed by datagram: only newer states are kept, a state that breaks the rules
// disconnects the player, and datagrams that are short or come from an unbound address keep
// nothing. A datagram that no signed-in player of its address may send is dropped as junk is,
// without an error raised on the way.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "wire/packets/core.h"
#include "wire/packets/sync.h"
#include "world/VehicleTestServer.h"

namespace vek::test {
namespace {
namespace sync_intake_test {

using packets::sync::IncomingSync;

SyncState StateAt(float p0, float p1, float p2) {
  SyncState state;
  state.opaque_0.fill(0xA5);
  state.position = {p0, p1, p2};
  state.velocity = {10, 0, 0};
  state.opaque_32.fill(0x5A);
  state.flags = 0xF0F0F0F7;
  return state;
}

// The header and body bytes of a state datagram, the body cut or grown to `body_size`.
std::vector<std::uint8_t> SyncPacket(std::uint32_t id, std::uint64_t timestamp, const SyncState& state,
                                     std::size_t body_size = 64) {
  std::vector<std::uint8_t> bytes =
      SerializePacket(Packet<IncomingSync>({timestamp, state, {1, 2, 3, 4}}, id));
  bytes.resize(kPacketHeaderSize + body_size, 0xEE);
  return bytes;
}

bool SameState(const SyncState& a, const SyncState& b) {
  return quorvex::to_bytes(a) == quorvex::to_bytes(b);
}

TEST(SyncIntake, OnlyAStrictlyNewerTimestampIsKept) {
  VehicleTestServer server;
  auto client = server.Connect("Speedy");
  const std::size_t before = server.DatagramsDispatched();
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 0, StateAt(0, 0, 0)));  // 0 is not newer than 0
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 1, StateAt(1, 2, 3)));
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 1, StateAt(4, 5, 6)));  // a repeat
  ASSERT_TRUE(WaitFor([&] { return server.DatagramsDispatched() == before + 3; }));

  const auto kept = client.player->LastSync();
  EXPECT_EQ(kept.timestamp, 1u);
  // Every byte as received, the client's flags and opaque bytes included.
  EXPECT_TRUE(SameState(kept.state, StateAt(1, 2, 3)));
}

TEST(SyncIntake, OverSpeedDisconnectsWithTheSpeedInTheLogLine) {
  VehicleTestServer server;
  auto client = server.Connect("Speedy");
  SyncState state = StateAt(1.5f, -2, 3);
  state.velocity = {0, 130, 0};
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 7, state));

  EXPECT_EQ(client.tcp->Expect<packets::core::NotifyDisconnect>().body.reason, "Anti-Cheat Failure");
  EXPECT_TRUE(client.tcp->WaitClosed());
  EXPECT_TRUE(server.Log().Contains(
      "[info] Disconnected player 'Speedy': Anti-Cheat failure: Invalid sync packet: 'Speed limit reached' "
      "(vehicle='<0x000000>', position={1.5, -2, 3}, speed=468 kph)"));
  EXPECT_EQ(client.player->LastSync().timestamp, 0u);
}

TEST(SyncIntake, AShortBodyKeepsNothingAndALongerOneIsReadAsItsFirst64Bytes) {
  VehicleTestServer server;
  auto client = server.Connect("Speedy");
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 5, StateAt(1, 1, 1), 63));
  ASSERT_TRUE(WaitFor([&] { return !server.DatagramErrors().empty(); }));
  EXPECT_EQ(server.DatagramErrors().front(),
            "quorvex::read_stream.read<T>() => Can't read past the end of the stream");
  EXPECT_EQ(client.player->LastSync().timestamp, 0u);

  client.tcp->SendDatagramPacket(SyncPacket(client.id, 6, StateAt(2, 2, 2), 70));
  ASSERT_TRUE(WaitFor([&] { return client.player->LastSync().timestamp == 6; }));
  EXPECT_TRUE(SameState(client.player->LastSync().state, StateAt(2, 2, 2)));
}

TEST(SyncIntake, ADatagramFromAnUnboundAddressKeepsNothing) {
  VehicleTestServer server;
  auto client = server.Connect("Speedy", /*bind_udp=*/false);
  // Another address of the loopback net claims the player's id: not the player's TCP peer address.
  testclient::ClientOptions elsewhere;
  elsewhere.udp_local_address = "127.0.0.2";
  testclient::TestClient stranger("127.0.0.1", server.Chat().Whole().Port(), elsewhere);
  stranger.SendDatagramPacket(SyncPacket(client.id, 100, StateAt(9, 9, 9)));
  // The player's own datagram, sent after it, with an older timestamp: kept only if the stranger's
  // was not.
  client.tcp->SendDatagramPacket(SyncPacket(client.id, 50, StateAt(3, 3, 3)));

  ASSERT_TRUE(WaitFor([&] { return client.player->LastSync().timestamp != 0; }));
  EXPECT_EQ(client.player->LastSync().timestamp, 50u);
  EXPECT_TRUE(SameState(client.player->LastSync().state, StateAt(3, 3, 3)));
}

// A connection of the loopback address that has not signed in, and the id it was given.
std::uint32_t ConnectionNotSignedIn(VehicleTestServer& server) {
  std::uint32_t id = 0;
  EXPECT_TRUE(WaitFor([&] {
    for (const auto& connection : server.Chat().Whole().Services().network->Connections()) {
      if (!connection->HasComponent<server::components::SignedPlayer>()) id = connection->ConnectionId();
    }
    return id != 0;
  }));
  return id;
}

// The id a stranger's datagrams name, given the player's and the unsigned connection's.
struct NamedConnection {
  std::string name;
  std::function<std::uint32_t(std::uint32_t player, std::uint32_t not_signed_in)> id;
};

void PrintTo(const NamedConnection& connection, std::ostream* os) {
  *os << connection.name;
}

class DatagramOfNoPlayer : public ::testing::TestWithParam<NamedConnection> {};

// A client that holds a connection open without signing in sends states by datagram from its own
// address; none of them raises on its way to being dropped, so each costs what junk costs.
TEST_P(DatagramOfNoPlayer, IsDroppedWithoutAnError) {
  constexpr int kDatagrams = 50;
  VehicleTestServer server;
  auto player = server.Connect("Speedy");
  testclient::TestClient stranger("127.0.0.1", server.Chat().Whole().Port());
  const std::uint32_t not_signed_in = ConnectionNotSignedIn(server);
  ASSERT_NE(not_signed_in, 0u);
  const std::uint32_t named = GetParam().id(player.id, not_signed_in);
  for (int i = 1; i <= kDatagrams; ++i)
    stranger.SendDatagramPacket(SyncPacket(named, 100 + i, StateAt(9, 9, 9)));
  // The player's own datagram after them: once it is handled, so are theirs.
  player.tcp->SendDatagramPacket(SyncPacket(player.id, 50, StateAt(3, 3, 3)));
  ASSERT_TRUE(WaitFor([&] { return player.player->LastSync().timestamp == 50; }));

  EXPECT_EQ(server.DatagramErrors(), std::vector<std::string>{});
  for (const std::string& line : server.Log().Lines())
    EXPECT_EQ(line.find("dropped"), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(
    EachConnection, DatagramOfNoPlayer,
    ::testing::Values(NamedConnection{"NotSignedIn", [](std::uint32_t, std::uint32_t own) { return own; }},
                      NamedConnection{"BoundToAnother",
                                      [](std::uint32_t player, std::uint32_t) { return player; }},
                      NamedConnection{"Unknown", [](std::uint32_t, std::uint32_t) { return 0xFFFF'FFF0u; }}),
    [](const auto& info) { return info.param.name; });

}  // namespace sync_intake_test
}  // namespace
}  // namespace vek::test

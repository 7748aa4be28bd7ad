// The broadcast of vehicle states, pass by pass on a clock the test moves on: who receives whom,
// how entries are split over datagrams and numbered, how often slow and far vehicles go out, how
// lobbies keep players apart, and the fixed schedule of the passes.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "support/WaitFor.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DualConnection.h"
#include "world/SyncBroadcaster.h"
#include "world/SyncTestServer.h"

namespace vek::test {
namespace {
namespace sync_broadcaster_test {

using packets::sync::MultisyncBroadcast;
using Client = SyncTestServer::Client;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t kRate = 20;

// A vehicle at p0 along the first axis, driving at `speed`.
SyncState Driving(float p0, float speed, std::uint32_t flags = 0) {
  SyncState state;
  state.position = {p0, 0, 0};
  state.velocity = {0, speed, 0};
  state.flags = flags;
  return state;
}

// A signed-in, spawned player with a kept state.
Client Spawned(SyncTestServer& server, const std::string& name, const SyncState& state,
               bool bind_udp = true) {
  Client client = server.Connect(name, bind_udp);
  client.player->SetCurrentVehicle({kModelA, {}});
  client.player->StoreSyncIfNewer(1, state);
  return client;
}

// The next broadcast datagram the client receives; its bytes must be exactly the packet's
// encoding, framed by its length word.
Packet<MultisyncBroadcast> NextBroadcast(Client& client) {
  const auto raw = client.tcp->ReceiveRawDatagram();
  if (!raw) throw std::runtime_error("no broadcast arrived");
  quorvex::read_stream stream(*raw);
  stream.read<std::uint32_t>();
  const auto header = stream.read<PacketHeader>();
  Packet<MultisyncBroadcast> packet(quorvex::read<MultisyncBroadcast>(stream));
  packet.header = header;
  std::vector<std::uint8_t> expected(4);
  quorvex::store_le(expected.data(), static_cast<std::uint32_t>(32 + 56 * packet.body.players.size()));
  const auto encoded = SerializePacket(packet);
  expected.insert(expected.end(), encoded.begin(), encoded.end());
  EXPECT_EQ(*raw, expected);
  EXPECT_EQ(packet.header, PacketHeader({kPacketMagic, 0, 40, 0}));
  return packet;
}

std::vector<std::uint32_t> Uids(const MultisyncBroadcast& packet) {
  std::vector<std::uint32_t> uids;
  for (const auto& entry : packet.players) uids.push_back(entry.uid);
  return uids;
}

TEST(SyncBroadcaster, OnePlayerAloneReceivesNothing) {
  SyncTestServer server({.broadcast_rate = kRate});
  auto only = Spawned(server, "Alone", Driving(0, 50));
  for (int pass = 0; pass < 3; ++pass) server.NextPass();
  EXPECT_EQ(server.Broadcaster().DatagramsSent(), 0u);
}

struct SplitCase {
  const char* name;
  std::size_t players;
  std::vector<std::size_t> entries_per_datagram;
};
void PrintTo(const SplitCase& c, std::ostream* os) {
  *os << c.name;
}

class BroadcastSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(BroadcastSplit, EachRecipientGetsEveryOtherInDatagramsOfTenWithConsecutiveOrder) {
  const SplitCase& c = GetParam();
  SyncTestServer server({.broadcast_rate = kRate});
  std::vector<Client> clients;
  for (std::size_t i = 0; i < c.players; ++i) {
    clients.push_back(Spawned(server, "P" + std::to_string(i), Driving(static_cast<float>(i), 50)));
  }
  std::map<std::uint32_t, std::uint64_t> last_order;
  for (int pass = 0; pass < 2; ++pass) {
    const std::uint64_t sent_before = server.Broadcaster().DatagramsSent();
    server.NextPass();
    EXPECT_EQ(server.Broadcaster().DatagramsSent() - sent_before, c.players * c.entries_per_datagram.size());
    for (auto& client : clients) {
      std::vector<std::uint32_t> expected_uids;
      for (const auto& other : clients) {
        if (other.id != client.id) expected_uids.push_back(other.id);
      }
      std::vector<std::uint32_t> uids;
      std::uint64_t first_order = 0;
      for (std::size_t d = 0; d < c.entries_per_datagram.size(); ++d) {
        const auto packet = NextBroadcast(client);
        EXPECT_EQ(packet.body.players.size(), c.entries_per_datagram[d]);
        if (d == 0) first_order = packet.body.order;
        EXPECT_EQ(packet.body.order, first_order + d);
        for (const auto& entry : packet.body.players) uids.push_back(entry.uid);
      }
      EXPECT_EQ(uids, expected_uids);
      EXPECT_GT(first_order, last_order[client.id]);  // orders only grow
      last_order[client.id] = first_order;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BroadcastSplit,
                         ::testing::Values(SplitCase{"two", 2, {1}}, SplitCase{"eleven", 11, {10}},
                                           SplitCase{"twelve", 12, {10, 1}}),
                         [](const auto& info) { return std::string(info.param.name); });

// More recipients than sender threads, each with several datagrams a pass: whichever sender serves
// a recipient, its datagrams of a pass carry consecutive `order` values, no two recipients share a
// value, and each recipient's values grow from pass to pass.
TEST(SyncBroadcaster, WithParallelSendersEachRecipientsOrdersAreConsecutiveAndGrow) {
  constexpr std::size_t kPlayers = 8 * (server::kMaxSyncSenderHelpers + 1) + 3;
  constexpr std::size_t kDatagramsEach = (kPlayers - 1 + 9) / 10;
  SyncTestServer server({.broadcast_rate = kRate});
  std::vector<Client> clients;
  for (std::size_t i = 0; i < kPlayers; ++i) {
    clients.push_back(Spawned(server, "P" + std::to_string(i), Driving(static_cast<float>(i), 50)));
  }
  std::map<std::uint32_t, std::uint64_t> last_order;
  for (int pass = 0; pass < 3; ++pass) {
    server.NextPass();
    std::set<std::uint64_t> orders_of_pass;
    for (auto& client : clients) {
      std::vector<std::uint32_t> expected_uids;
      for (const auto& other : clients) {
        if (other.id != client.id) expected_uids.push_back(other.id);
      }
      std::vector<std::uint32_t> uids;
      std::uint64_t first_order = 0;
      for (std::size_t d = 0; d < kDatagramsEach; ++d) {
        const auto packet = NextBroadcast(client);
        if (d == 0) first_order = packet.body.order;
        EXPECT_EQ(packet.body.order, first_order + d) << client.id;
        EXPECT_TRUE(orders_of_pass.insert(packet.body.order).second)
            << "order " << packet.body.order << " twice";
        for (const auto& entry : packet.body.players) uids.push_back(entry.uid);
      }
      EXPECT_EQ(uids, expected_uids);
      EXPECT_GT(first_order, last_order[client.id]);
      last_order[client.id] = first_order;
    }
  }
}

// The senders follow the cores this process may run on, which a container or taskset can make
// fewer than the machine has.
TEST(SyncSenderHelpers, FollowTheCoresThisThreadMayRunOn) {
  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &saved)) allowed.push_back(cpu);
  }
  for (std::size_t cores = 1; cores <= std::min<std::size_t>(allowed.size(), 3); ++cores) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (std::size_t i = 0; i < cores; ++i) CPU_SET(allowed[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    EXPECT_EQ(server::SyncSenderHelpers(), std::min(server::kMaxSyncSenderHelpers, cores - 1))
        << cores << " cores";
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
}

struct DivisorCase {
  const char* name;
  float other_speed;
  float distance;
  std::size_t divisor;
};
void PrintTo(const DivisorCase& c, std::ostream* os) {
  *os << c.name;
}

class SendDivisor : public ::testing::TestWithParam<DivisorCase> {};

// Over one second of passes, a vehicle with divisor d reaches a recipient ceil(rate / d) times.
TEST_P(SendDivisor, SlowAndFarVehiclesGoOutInEveryDthPass) {
  const DivisorCase& c = GetParam();
  SyncTestServer server({.verify_sync = false, .broadcast_rate = kRate});
  // The recipient drives fast at the origin, the other at the case's distance and speed.
  auto recipient = Spawned(server, "Recipient", Driving(0, 50));
  auto other = Spawned(server, "Other", Driving(c.distance, c.other_speed));
  const std::uint64_t sent_before = server.Broadcaster().DatagramsSent();
  for (int pass = 0; pass < kRate; ++pass) server.NextPass();

  const std::size_t to_recipient = (kRate + c.divisor - 1) / c.divisor;
  for (std::size_t i = 0; i < to_recipient; ++i) {
    EXPECT_EQ(Uids(NextBroadcast(recipient).body), std::vector<std::uint32_t>{other.id});
  }
  // The other way round the divisor depends on the distance alone: the recipient is fast.
  const float d = c.distance;
  const std::size_t back_divisor =
      std::isnan(d) ? 1 : (d > 100 ? 2 : 1) * (d > 200 ? 2 : 1) * (d > 500 ? 2 : 1);
  const std::size_t to_other = (kRate + back_divisor - 1) / back_divisor;
  EXPECT_EQ(server.Broadcaster().DatagramsSent() - sent_before, to_recipient + to_other);
}

INSTANTIATE_TEST_SUITE_P(Cases, SendDivisor,
                         ::testing::Values(DivisorCase{"speed_5_5_at_100", 5.5f, 100.0f, 1},
                                           DivisorCase{"speed_5_4_at_100_5", 5.4f, 100.5f, 4},
                                           DivisorCase{"standing_at_600", 0.0f, 600.0f, 16},
                                           DivisorCase{"fast_at_300", 30.0f, 300.0f, 4},
                                           DivisorCase{"nan_speed_close", kNaN, 10.0f, 1},
                                           DivisorCase{"standing_at_nan_distance", 0.0f, kNaN, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LobbyCase {
  const char* name;
  int recipient_lobby;  // 0: none; 1, 2: lobby A, B
  int other_lobby;
  bool recipient_sees_other;
  bool other_sees_recipient;
  bool flagged;  // the other's state reaches the recipient with bit 0x8
};
void PrintTo(const LobbyCase& c, std::ostream* os) {
  *os << c.name;
}

class LobbyFilter : public ::testing::TestWithParam<LobbyCase> {};

TEST_P(LobbyFilter, PlayersInALobbySeeOnlyThatLobby) {
  const LobbyCase& c = GetParam();
  SyncTestServer server({.broadcast_rate = kRate});
  // Lobbies of no race that nobody joins: only which one a player is in matters here.
  const auto network = std::make_shared<server::NetworkService>();
  const auto lobby = [&](std::int64_t id, const char* race) {
    return std::make_shared<server::GameLobby>(id, race, nullptr, network, server::SystemClock::Shared());
  };
  const std::shared_ptr<server::GameLobby> lobbies[] = {nullptr, lobby(1, "race_a"), lobby(2, "race_b")};
  // The client's own flag bits travel as they are; only 0x8 is ever added.
  auto recipient = Spawned(server, "Recipient", Driving(0, 50, 0x5));
  auto other = Spawned(server, "Other", Driving(1, 50, 0x5));
  recipient.player->SetCurrentLobby(lobbies[c.recipient_lobby]);
  other.player->SetCurrentLobby(lobbies[c.other_lobby]);
  server.NextPass();

  EXPECT_EQ(server.Broadcaster().DatagramsSent(),
            static_cast<std::uint64_t>(c.recipient_sees_other) + c.other_sees_recipient);
  if (c.recipient_sees_other) {
    const auto packet = NextBroadcast(recipient);
    ASSERT_EQ(Uids(packet.body), std::vector<std::uint32_t>{other.id});
    EXPECT_EQ(packet.body.players[0].state.flags, c.flagged ? 0xDu : 0x5u);
  }
  if (c.other_sees_recipient) {
    const auto packet = NextBroadcast(other);
    ASSERT_EQ(Uids(packet.body), std::vector<std::uint32_t>{recipient.id});
    EXPECT_EQ(packet.body.players[0].state.flags, 0x5u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LobbyFilter,
                         ::testing::Values(LobbyCase{"both_in_none", 0, 0, true, true, false},
                                           LobbyCase{"both_in_the_same", 1, 1, true, true, false},
                                           LobbyCase{"in_different_lobbies", 1, 2, false, false, false},
                                           LobbyCase{"recipient_in_none_other_in_one", 0, 1, true, false,
                                                     true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SyncBroadcaster, PlayersWithoutABoundUdpSideOrAVehicleNeitherSendNorReceive) {
  SyncTestServer server({.broadcast_rate = kRate});
  auto a = Spawned(server, "Alice", Driving(0, 50));
  auto b = Spawned(server, "Bob", Driving(1, 50));
  auto unbound = Spawned(server, "Unbound", Driving(2, 50), /*bind_udp=*/false);
  auto on_foot = server.Connect("OnFoot");
  on_foot.player->StoreSyncIfNewer(1, Driving(3, 50));
  server.NextPass();
  EXPECT_EQ(server.Broadcaster().DatagramsSent(), 2u);
  EXPECT_EQ(Uids(NextBroadcast(a).body), std::vector<std::uint32_t>{b.id});
  EXPECT_EQ(Uids(NextBroadcast(b).body), std::vector<std::uint32_t>{a.id});

  // Once its datagram binds it, the player's kept state goes out and it receives the others'.
  unbound.tcp->BindUdp(unbound.id);
  ASSERT_TRUE(WaitFor([&] { return unbound.connection->GetDatagramClient() != nullptr; }));
  server.NextPass();
  EXPECT_EQ(Uids(NextBroadcast(a).body), (std::vector<std::uint32_t>{b.id, unbound.id}));
  EXPECT_EQ(Uids(NextBroadcast(unbound).body), (std::vector<std::uint32_t>{a.id, b.id}));
}

struct ScheduleCase {
  const char* name;
  std::vector<double> steps;          // clock moves, in periods
  std::vector<std::uint64_t> passes;  // passes run after each
};
void PrintTo(const ScheduleCase& c, std::ostream* os) {
  *os << c.name;
}

class PassSchedule : public ::testing::TestWithParam<ScheduleCase> {};

TEST_P(PassSchedule, PassesKeepTheirScheduleWhateverTheClockDoes) {
  const ScheduleCase& c = GetParam();
  SyncTestServer server({.broadcast_rate = kRate});
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const auto step = std::chrono::duration_cast<server::Clock::Duration>(server.Period() * c.steps[i]);
    EXPECT_EQ(server.AdvanceAndSettle(step), c.passes[i]) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassSchedule,
    ::testing::Values(
        // A pass due at 1 runs at 1.5; the next is still due at 2, not half a period later.
        ScheduleCase{"late_clock_keeps_the_schedule", {1.5, 0.5, 1.0}, {1, 1, 1}},
        // Two periods at once: the late pass is followed at once by the next.
        ScheduleCase{"late_pass_is_followed_at_once", {2.0, 1.0}, {2, 1}},
        // A long stall is not replayed pass by pass: one late pass, one at once, then on schedule.
        ScheduleCase{"a_long_stall_is_not_replayed", {10.0, 1.0}, {2, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace sync_broadcaster_test
}  // namespace
}  // namespace vek::test

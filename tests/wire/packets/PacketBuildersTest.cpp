// The rules the server follows when it fills its own packets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PacketCases.h"
#include "wire/packets/players.h"
#include "wire/packets/racing.h"
#include "wire/packets/sync.h"
#include "wire/packets/time.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"

namespace {
namespace packet_builders_test {

using namespace vek::test::packets;
using namespace vek::packets;
using vek::test::Bytes;
using vek::test::Hex;
using vek::test::ToHex;

// Gives the entries uids 1 to n, so the split can be checked for order and for dropping no entry.
std::vector<sync::MultisyncEntry> Entries(std::uint32_t n) {
  std::vector<sync::MultisyncEntry> entries(n);
  for (std::uint32_t i = 0; i < n; ++i) entries[i].uid = i + 1;
  return entries;
}

// The broadcast splits at ten entries per packet: 23 entries give 10, 10 and 3, and 0 entries give
// no packets. Each packet takes the next counter value, so starting at 100 the orders are 101, 102
// and so on, and the counter ends at 100 plus the packet count. Each packet encodes to 12 bytes
// plus 56 per entry.
TEST(PacketBuilders, MultisyncBroadcastSplitsIntoPacketsOfAtMostTen) {
  struct Row {
    std::uint32_t entries;
    std::vector<std::size_t> sizes;
  };
  const std::vector<Row> rows = {{0, {}},       {1, {1}},          {10, {10}},
                                 {11, {10, 1}}, {23, {10, 10, 3}}, {30, {10, 10, 10}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.entries);
    std::uint64_t counter = 100;
    const auto packets = sync::BuildMultisyncBroadcast(Entries(row.entries), counter);
    ASSERT_EQ(packets.size(), row.sizes.size());
    std::uint32_t next_uid = 1;
    for (std::size_t i = 0; i < packets.size(); ++i) {
      EXPECT_EQ(packets[i].order, 101 + i);  // a new, rising order per packet
      ASSERT_EQ(packets[i].players.size(), row.sizes[i]);
      for (const auto& e : packets[i].players) EXPECT_EQ(e.uid, next_uid++);
      EXPECT_EQ(quorvex::to_bytes(packets[i]).size(), 12 + 56 * row.sizes[i]);
    }
    EXPECT_EQ(counter, 100 + packets.size());
  }
}

TEST(PacketBuilders, TimePacketHalvesOnlyTheFogDistance) {
  time::LightingFrame frame;
  frame.FogDistanceScale = 3.0f;
  frame.FogSunFalloff = 0.75f;
  frame.SpecularColour = {0.1f, 0.2f, 0.3f, 0.4f};
  frame.UnknownVector = {-1, -2, -3};
  const auto packet = time::BuildTimesyncPacket(0.5f, frame);
  time::LightingFrame expected = frame;
  expected.FogDistanceScale = 1.5f;
  EXPECT_EQ(packet.frame, expected);
  // Body offset 100 is FogDistanceScale.
  const Bytes body = quorvex::to_bytes(packet);
  EXPECT_EQ(ToHex(Bytes(body.begin() + 100, body.begin() + 104)), ToHex(F32(1.5f)));
  // The first 20 body bytes are fixed values, with the time of day (0.5 here) as the third float
  // at offset 8.
  EXPECT_EQ(ToHex(Bytes(body.begin(), body.begin() + 20)),
            ToHex(Concat({F32(1.0f), Le32(0), F32(0.5f), F32(4.0f), F32(6.0f)})));
}

// Time of day wraps into [0, 1): 1.25 gives 0.25 and -0.25 gives 0.75. A tiny negative such as
// -1e-10 must give 0, not 1 - 1e-10, which as a float is exactly 1.0f. NaN and both infinities
// give 0.
TEST(PacketBuilders, TimeOfDayIsAlwaysFromZeroToBelowOne) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<float, float>> rows = {
      {0.0f, 0.0f},    {0.5f, 0.5f},    {0.999f, 0.999f}, {1.0f, 0.0f}, {1.25f, 0.25f},
      {-0.25f, 0.75f}, {-1e-10f, 0.0f}, {nan, 0.0f},      {inf, 0.0f},  {-inf, 0.0f},
  };
  for (const auto& [in, out] : rows) {
    SCOPED_TRACE(in);
    const float t = time::BuildTimesyncPacket(in, {}).time_of_day;
    EXPECT_EQ(t, out);
    EXPECT_GE(t, 0.0f);
    EXPECT_LT(t, 1.0f);
  }
}

// Members are copied into the answer as given. race_id holds the id followed by zero bytes to the
// end of the array.
TEST(PacketBuilders, LobbyAccepted) {
  const std::vector<racing::LobbyPlayerEntry> members = {{1, 1, {}, 4}, {0, 0, {}, 9}};
  const auto accepted = racing::MakeLobbyAccepted(3, std::string(16, 'r'), members);
  EXPECT_EQ(accepted.lobby_id, 3u);
  EXPECT_EQ(accepted.is_leader, 0);
  EXPECT_EQ(accepted.is_ready, 0);
  EXPECT_EQ(accepted.is_random, 0);
  EXPECT_EQ(accepted.players, members);
  EXPECT_EQ(std::string(accepted.race_id.data()), std::string(16, 'r'));
  for (std::size_t i = 16; i < accepted.race_id.size(); ++i) EXPECT_EQ(accepted.race_id[i], 0) << i;

  // With lobby 0 and no members, the player is marked leader.
  EXPECT_EQ(racing::MakeLobbyAccepted(0, "ab", {}).is_leader, 1);
  // An id too long for the array keeps its closing 0 byte.
  const auto too_long = racing::MakeLobbyAccepted(0, std::string(40, 'x'), {});
  // The 40-character id is cut to its first 24 characters.
  EXPECT_EQ(std::string(too_long.race_id.data()), std::string(24, 'x'));
}

// cops_enabled and traffic_enabled are written inverted (true gives byte 00, false gives 01).
// disable_jump_stabilizer and both collision switches are written as they are.
TEST(PacketBuilders, WorldInfoResponseInvertsTheEnabledSwitches) {
  struct Row {
    bool cops_enabled, traffic_enabled, disable_jump, race, freeroam;
    const char* bools;
  };
  const std::vector<Row> rows = {
      {true, false, false, true, true, "00 01 00 01 01"},
      {false, true, true, false, false, "01 00 01 00 00"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.bools);
    world::WorldSettings w;
    w.game_speed = 2.0f;
    w.traffic_density = 0.5f;
    w.cops_enabled = row.cops_enabled;
    w.traffic_enabled = row.traffic_enabled;
    w.disable_jump_stabilizer = row.disable_jump;
    w.enable_race_collisions = row.race;
    w.enable_freeroam_collisions = row.freeroam;
    // After a leading 0 float, game_speed appears twice and traffic_density follows, then the five
    // switch bytes.
    EXPECT_EQ(ToHex(quorvex::to_bytes(world::MakeWorldInfoResponse(w))),
              ToHex(Concat({F32(0), F32(2.0f), F32(2.0f), F32(0.5f), Hex(row.bools)})));
  }
}

// The entry is the id, the three position floats, and then a trailing 1.0 that the caller does not
// supply.
TEST(PacketBuilders, WorldTriggerEntryAlwaysCarriesOne) {
  const auto entry = wtriggers::MakeWorldTriggerEntry(1, {5, 6, 7});
  EXPECT_EQ(ToHex(quorvex::to_bytes(entry)), ToHex(Concat({Le32(1), F32(5), F32(6), F32(7), F32(1.0f)})));
}

TEST(PacketBuilders, PlainStringIsCutAtAZeroByte) {
  // Written whole, the bytes after the 0 would be read as the next fields.
  const players::PlayerJoined joined{2, std::string("ev\0il", 5), {1, 1, 1, 1}, {}};
  const Bytes body = quorvex::to_bytes(joined);
  EXPECT_EQ(ToHex(body), ToHex(quorvex::to_bytes(players::PlayerJoined{2, "ev", {1, 1, 1, 1}, {}})));
  const auto back = quorvex::from_bytes<players::PlayerJoined>(body);
  EXPECT_EQ(back.name, "ev");
  EXPECT_EQ(back.name_color, (lm::Vec4{1, 1, 1, 1}));
  EXPECT_TRUE(back.name_prefixes.empty());
}

}  // namespace packet_builders_test
}  // namespace

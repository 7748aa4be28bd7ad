// Golden bytes of the game packets: a value writes exactly these bytes, and reading them back
// writes them again.
#include <gtest/gtest.h>

#include "PacketCases.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/control.h"
#include "wire/packets/core.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/login.h"
#include "wire/packets/players.h"
#include "wire/packets/racing.h"
#include "wire/packets/resources.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/sync.h"
#include "wire/packets/time.h"
#include "wire/packets/ui.h"
#include "wire/packets/world.h"
#include "wire/packets/wtriggers.h"

namespace {
namespace packet_golden_bytes_test {

using namespace vek::test::packets;
using namespace vek::packets;
using vek::test::Bytes;
using vek::test::Hex;
using vek::test::ToHex;

// Four little-endian floats of 1.0, the bytes the {1, 1, 1, 1} colors below write; kRed has the
// middle two at zero, as {1, 0, 0, 1} writes it.
const Bytes kWhite = Hex("00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F");
const Bytes kRed = Hex("00 00 80 3F 00 00 00 00 00 00 00 00 00 00 80 3F");

// Fills bytes with 408 pseudo-random bytes and reads them as a customization, so the cases can
// expect exactly those bytes wherever it is written; the totals below agree with a 408-byte block,
// for instance 4 + 1 + 408 = 413 for a respawn with tuning.
vek::VehicleCustomization RandomCustomization(Bytes& bytes) {
  bytes = vek::test::PseudoRandomBytes(408, 7);
  return quorvex::from_bytes<vek::VehicleCustomization>(bytes);
}

// Writes the floats 1 to 34, 34 × 4 = 136 bytes, and reads them as a frame, so each float's place
// in the packet shows in its value.
time::LightingFrame CountingFrame() {
  // Every float of the frame is its position, counted from 1: FogDistanceScale is the 21st.
  quorvex::write_stream s;
  for (int i = 1; i <= 34; ++i) s.write(static_cast<float>(i));
  return quorvex::from_bytes<time::LightingFrame>(s.bytes());
}

TEST(PacketGoldenBytes, Table) {
  Bytes tuning_bytes;
  // The same bytes serve as the expected block in every case that carries tuning.
  const vek::VehicleCustomization tuning = RandomCustomization(tuning_bytes);

  const roles::NicknamePrefix vip{{1, 0, 0, 1}, "VIP"};
  // The red color first, then the prefix text as the wire writes it: 16 + 8 = 24 bytes, the size
  // the NicknamePrefix case checks.
  const Bytes vip_bytes = Concat({kRed, Hex("03 00 00 00 56 49 50 00")});

  // The first player of a lobby leads and sees nobody; the second sees the first.
  const auto first = racing::MakeLobbyAccepted(0, "race01", {});
  // The name padded with 19 zero bytes; with the 8-byte id, 3 bytes and a 4-byte count it must
  // make the 40 of the first lobby case, so the name field takes 8 + 3 + 25 + 4 = 40.
  const Bytes race01 = Concat({Text("race01"), Bytes(19, 0)});
  // One entry {1, 0, {}, 1} adds a count of 1 and 8 bytes of entry, taking the second case to 48.
  const auto second = racing::MakeLobbyAccepted(0, "race01", {racing::LobbyPlayerEntry{1, 0, {}, 1}});

  // The world section the response is made from; the case below expects exactly 21 bytes from it.
  world::WorldSettings defaults;
  defaults.game_speed = 1.0f;
  defaults.traffic_density = 1.0f;
  defaults.cops_enabled = true;
  defaults.traffic_enabled = false;
  defaults.disable_jump_stabilizer = false;
  defaults.enable_race_collisions = true;
  defaults.enable_freeroam_collisions = true;

  wtriggers::WorldTriggersResponse triggers;
  // The expected bytes open with the count 50; each trigger adds its i % 2, three coordinates and
  // a float 1.0, 20 bytes, so 4 + 50 × 20 = 1004. For i = 3 that is 1, (3, -3, 6), 1.0.
  Bytes triggers_bytes = Le32(50);
  for (std::uint32_t i = 0; i < 50; ++i) {
    const lm::Vec3 at{static_cast<float>(i), -static_cast<float>(i), 2.0f * i};
    triggers.triggers.push_back(wtriggers::MakeWorldTriggerEntry(static_cast<std::uint8_t>(i % 2), at));
    triggers_bytes = Concat({triggers_bytes, Le32(i % 2), F32(at.x), F32(at.y), F32(at.z), F32(1.0f)});
  }

  // The packet opens with 1.0, a zero word, the 0.25 passed in, 4.0 and 6.0, then the 34 frame
  // floats: 20 + 136 = 156 bytes. Only the 21st float is expected changed, 21 written as 10.5.
  Bytes time_bytes = Concat({F32(1.0f), Le32(0), F32(0.25f), F32(4.0f), F32(6.0f)});
  for (int i = 1; i <= 34; ++i)
    time_bytes = Concat({time_bytes, F32(i == 21 ? 10.5f : static_cast<float>(i))});

  sync::MultisyncEntry entry;
  entry.uid = 9;
  const Bytes state_bytes = vek::test::PseudoRandomBytes(52, 3);
  entry.state = quorvex::from_bytes<vek::SyncState>(state_bytes);
  std::uint64_t order = 41;
  // Three copies of one entry, each 4 bytes of uid and 52 state bytes; built with order 41, the
  // first packet is expected to carry 42, and 8 + 4 + 3 × 56 = 180.
  const auto multisync = sync::BuildMultisyncBroadcast(std::vector<sync::MultisyncEntry>(3, entry), order);

  career::ProfileDetails empty_profile;

  // A stock car writes a 0 presence byte, 4 + 16 + 1 = 21; the owned one writes 1 and the 408
  // bytes, 429.
  career::VehicleInfo stock{5, "bmwm3gtre46", std::nullopt};
  career::VehicleInfo owned{6, "bmwm3gtre46", tuning};

  // The totals hold only if each Counted text takes its length plus five bytes: 4 + 6 + 5 + 4 + 7
  // + 7 = 33 for this dialog.
  ui::BaseDialogInfo info{5, "T", "", {"OK", "No"}};
  const Bytes info_bytes =
      Concat({Le32(5), Counted("T"), Counted(""), Le32(2), Counted("OK"), Counted("No")});

  // GoldenPacket cases expect a header built from the packet's id and the number passed, then the
  // body; GoldenBody cases expect the body alone, with its byte count as the last argument.
  const std::vector<Case> cases = {
      GoldenPacket("HandshakeResponse, own id in word 3",
                   login::HandshakeResponse{login::kHandshakeOnline, {1, 1, 1, 1}, {vip}}, 7,
                   Concat({Header(1, 7), Hex("71 33 F9 00"), kWhite, Le32(1), vip_bytes})),
      GoldenBody("NicknamePrefix VIP in red", vip, vip_bytes, 24),
      GoldenPacket("HandshakeRefused", login::HandshakeRefused{"Banned"}, 0,
                   Concat({Header(26, 0), Z("Banned")})),
      GoldenPacket("NotifyDisconnect", core::NotifyDisconnect{"bye"}, 0, Concat({Header(3, 0), Z("bye")})),
      GoldenPacket("KeepAliveTick is the header alone", core::KeepAliveTick{}, 0, Header(5, 0)),
      GoldenBody("PlayerJoined abc, no role, three connections",
                 players::PlayerJoined{3, "abc", {1, 1, 1, 1}, {}},
                 Hex("03 00 00 00 61 62 63 00"
                     " 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 00 00 00"),
                 28),
      GoldenPacket("PlayerLeft", players::PlayerLeft{2, "abc"}, 4,
                   Concat({Header(13, 4), Le32(2), Z("abc")})),
      GoldenPacket("VehicleControlCommand", control::VehicleControlCommand{1, 0x7000}, 4,
                   Concat({Header(55, 4), Le32(1), Le32(0x7000)})),
      GoldenBody("PlayerSilentRespawn without tuning", control::PlayerSilentRespawn{0xAABBCCDD, std::nullopt},
                 Hex("DD CC BB AA 00"), 5),
      GoldenBody("PlayerSilentRespawn with tuning", control::PlayerSilentRespawn{0xAABBCCDD, tuning},
                 Concat({Hex("DD CC BB AA 01"), tuning_bytes}), 413),
      GoldenPacket("LocalTeleportRequest", control::LocalTeleportRequest{{1, 2, -3}}, 0,
                   Concat({Header(57, 0), F32(1), F32(2), F32(-3)})),
      GoldenPacket("ChatMessage from the server", chat::ChatMessage{"hi"}, 0,
                   Concat({Header(6, 0), Z("hi")})),
      GoldenPacket("HSReportRequest is the header alone", hsreport::HSReportRequest{}, 0, Header(35, 0)),
      GoldenBody("HSReportOnlinePlayers", hsreport::HSReportOnlinePlayers{3}, Le32(3), 4),
      GoldenBody("HSReportPlayerData",
                 hsreport::HSReportPlayerData{"ab", 0x11223344, tuning, {1, 1, 1, 1}, {vip}},
                 Concat({Z("ab"), Le32(0x11223344), tuning_bytes, kWhite, Le32(1), vip_bytes}), 459),
      GoldenBody("ShowMessageDialog", ui::ShowMessageDialog{info}, info_bytes, 33),
      GoldenBody("ShowListDialog", ui::ShowListDialog{info, {{"Red car", "r"}}},
                 Concat({info_bytes, Le32(1), Counted("Red car"), Counted("r")}), 55),
      GoldenBody("ShowTextInputDialog", ui::ShowTextInputDialog{info, true}, Concat({info_bytes, Hex("01")}),
                 34),
      GoldenPacket("EnableOnlineCareer is the header and one 0 byte", career::EnableOnlineCareer{}, 0,
                   Concat({Header(64, 0), Hex("00")})),
      GoldenBody("empty ProfileDetails", empty_profile,
                 Concat({Le32(0), Le32(0), Le32(0), Le32(0), Le32(0), Le32(0), Le32(0), Hex("00"), Le32(0),
                         Le32(0), Hex("00"), Le32(0), Hex("00")}),
                 43),
      GoldenBody("VehicleInfo of a stock car", stock, Concat({Le32(5), Counted("bmwm3gtre46"), Hex("00")}),
                 10 + 11),
      GoldenBody("VehicleInfo of a career car", owned,
                 Concat({Le32(6), Counted("bmwm3gtre46"), Hex("01"), tuning_bytes}), 418 + 11),
      GoldenBody("OwnedMarker", career::OwnedMarker{6, 2}, Concat({Le32(6), Le32(2)}), 8),
      GoldenBody("WorldInfoResponse from the default world section", world::MakeWorldInfoResponse(defaults),
                 Hex("00 00 00 00 00 00 80 3F 00 00 80 3F 00 00 80 3F 00 01 00 01 01"), 21),
      GoldenBody("LobbyAccepted for the first player", first,
                 Concat({Le64(0), Hex("01 00 00"), race01, Le32(0)}), 40),
      GoldenBody("LobbyAccepted for the second player", second,
                 Concat({Le64(0), Hex("00 00 00"), race01, Le32(1), Hex("01 00 00 00"), Le32(1)}), 48),
      GoldenBody("LobbyPlayerJoined", racing::LobbyPlayerJoined{{0, 0, {}, 2}},
                 Concat({Hex("00 00 00 00"), Le32(2)}), 8),
      GoldenBody("LobbyPlayerLeftOut", racing::LobbyPlayerLeftOut{{0, 0, {}, 2}},
                 Concat({Hex("00 00 00 00"), Le32(2)}), 8),
      GoldenPacket("server LobbyPlayerReady", racing::LobbyPlayerReady{}, 2,
                   Concat({Header(45, 2), Hex("00")})),
      GoldenPacket("server PlayerDespawned", carsync::PlayerDespawned{}, 2,
                   Concat({Header(32, 2), Hex("00")})),
      GoldenBody("server PlayerSpawned",
                 carsync::PlayerSpawned{0x01020304, tuning, std::nullopt, std::nullopt},
                 Concat({Le32(0x01020304), tuning_bytes, Hex("00 00")}), 414),
      GoldenBody(
          "client PlayerSpawned with both optionals",
          carsync::PlayerSpawned{0x01020304, tuning, quorvex::counted_string("\x05\0\0\0\0", 5), 77},
          Concat({Le32(0x01020304), tuning_bytes, Hex("01 05 00 00 00 05 00 00 00 00 00 01"), Le32(77)}),
          412 + 1 + 10 + 5),
      GoldenBody("WorldTriggersResponse, 50 triggers", triggers, triggers_bytes, 1004),
      GoldenBody("time packet", time::BuildTimesyncPacket(0.25f, CountingFrame()), time_bytes, 156),
      GoldenBody(
          "MultisyncBroadcast of 3 entries", multisync.at(0),
          Concat({Le64(42), Le32(3), Le32(9), state_bytes, Le32(9), state_bytes, Le32(9), state_bytes}), 180),
      GoldenBody("STLeaderboardData", speedtraps::STLeaderboardData{{{"abc", 50.0f}}},
                 Concat({Le32(1), Counted("abc"), F32(50.0f)}), 16),
      GoldenBody("ResourcesResponse", resources::ResourcesResponse{{{1, "ab12", "scripts/a.lua"}}},
                 Concat({Le32(1), Le32(1), Counted("ab12"), Counted("scripts/a.lua")}), 4 + 4 + 9 + 18),
      GoldenBody("RaceLeaderboardUpdate, 10 bytes per entry, no padding",
                 racing::RaceLeaderboardUpdate{{{3, 1.5f, false, true}, {4, 0.0f, false, false}}},
                 Concat({Le32(2), Le32(3), F32(1.5f), Hex("00 01"), Le32(4), F32(0), Hex("00 00")}), 24),
  };
  RunCases(cases);
}

// A header alone is 16 bytes: KeepAliveTick has no body, 16 + 4 = 20; the despawn adds one byte,
// 17 + 4 = 21; the time packet is 16 + 156 = 172.
TEST(PacketGoldenBytes, FramesCountTheirOwnLength) {
  // A TCP frame is LENGTH (packet bytes + 4) and the packet.
  const auto despawn = vek::SerializePacket(carsync::PlayerDespawned{}, 2);
  EXPECT_EQ(despawn.size() + 4, 21u);
  EXPECT_EQ(vek::SerializePacket(core::KeepAliveTick{}).size() + 4, 20u);
  EXPECT_EQ(vek::SerializePacket(time::BuildTimesyncPacket(0.5f, {})).size(), 172u);
}

}  // namespace packet_golden_bytes_test
}  // namespace

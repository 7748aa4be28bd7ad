// Bytes the server never interprets come back exactly as they went in.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "PacketCases.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/control.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/sync.h"

namespace {
namespace packet_round_trip_test {

using namespace vek::test::packets;
using namespace vek::packets;
using vek::test::Bytes;
using vek::test::Hex;
using vek::test::PseudoRandomBytes;
using vek::test::ToHex;

// Reads the bytes as Body and writes the result again; the output equals the input only when
// reading keeps every byte.
template <class Body>
Bytes ReadAndWriteAgain(const Bytes& bytes) {
  return quorvex::to_bytes(quorvex::from_bytes<Body>(bytes));
}

template <class Body>
Case KeepsBytes(std::string name, Bytes bytes) {
  // The lambda holds its own copy of the bytes, so the case still runs after the caller's vector
  // is gone; comparing hex strings makes a failure show the differing bytes.
  return {name, [bytes] { EXPECT_EQ(ToHex(ReadAndWriteAgain<Body>(bytes)), ToHex(bytes)); }};
}

TEST(PacketRoundTrip, RandomCustomizationKeepsEveryByte) {
  // One 408-byte block, placed where each packet carries a customization; in PlayerSpawned both
  // optional fields are present, a counted text and a 32-bit value.
  const Bytes block = PseudoRandomBytes(408, 11);
  RunCases({
      KeepsBytes<carsync::PlayerSpawned>(
          "PlayerSpawned", Concat({Le32(5), block, Hex("01"), Counted("bson"), Hex("01"), Le32(3)})),
      KeepsBytes<control::PlayerSilentRespawn>("PlayerSilentRespawn", Concat({Le32(5), Hex("01"), block})),
      KeepsBytes<hsreport::HSReportPlayerData>("HSReportPlayerData",
                                               Concat({Z("ab"), Le32(5), block, Bytes(16, 0), Le32(0)})),
      KeepsBytes<career::VehicleInfo>("VehicleInfo", Concat({Le32(5), Counted("car"), Hex("01"), block})),
  });
}

// Negative floats, the all-ones word and enum values outside the named ones must all survive the
// round trip.
TEST(PacketRoundTrip, OnlinePreferencesKeepNegativeFloatsAndAnyEnumValue) {
  vek::OnlineProfilePreferences settings;
  settings.CurrentCategory = static_cast<vek::CurrentCategory>(-7);
  settings.TheVideoSettings = {-0.5f, -12.25f, 3.0f, true};
  settings.TheAudioSettings.MasterVol = -1.0f;
  settings.TheAudioSettings.SpeedVol = -0.0f;
  settings.TheAudioSettings.PlayState = -3;
  settings.TheGameplaySettings.HighlightCam = -99.5f;
  settings.TheGameplaySettings.MapItems = 0xFFFFFFFF;
  settings.ThePlayerSettings[1].Config = static_cast<vek::Config>(1000);
  settings.ThePlayerSettings[1].CurCam = static_cast<vek::CurCam>(-1);
  settings.ThePlayerSettings[1].Handling = 200;
  career::OnlinePreferences prefs{
      settings, {{7, 1}, {0xFFFFFFFF, 255}}, {{"steer", -1, 2, -3, 4}, {"", 0, 0, 0, 0}}};

  const Bytes bytes = quorvex::to_bytes(career::UpdateProfilePreferences{prefs});
  // Presence byte, 125-byte record, 2 tracks of 5 bytes, 2 bindings of 22 and 17 bytes.
  EXPECT_EQ(bytes.size(), 1u + 125 + 4 + 10 + 4 + 22 + 17);
  const auto back = quorvex::from_bytes<career::UpdateProfilePreferences>(bytes);
  EXPECT_EQ(back.preferences, prefs);
  // -0.0f equals 0.0f under ==, so only the sign bit shows the negative zero was kept.
  EXPECT_TRUE(std::signbit(back.preferences.preferences->TheAudioSettings.SpeedVol));
  EXPECT_EQ(ToHex(quorvex::to_bytes(back)), ToHex(bytes));
}

TEST(PacketRoundTrip, PresenceByteTwoIsWrittenBackAsOne) {
  Bytes bytes = quorvex::to_bytes(career::OnlinePreferences{vek::OnlineProfilePreferences{}, {}, {}});
  // Only the presence byte changes; a 2 reads as present, and every later byte must come back as
  // it was.
  bytes[0] = 2;
  const Bytes again = ReadAndWriteAgain<career::OnlinePreferences>(bytes);
  EXPECT_EQ(again[0], 1);
  EXPECT_EQ(Bytes(again.begin() + 1, again.end()), Bytes(bytes.begin() + 1, bytes.end()));
}

TEST(PacketRoundTrip, TuningIsTakenBitForBit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A 32-bit 12, then seven floats with NaN first and infinity last.
  const Bytes bytes = Concat({Le32(12), F32(nan), F32(2.5f), F32(-1), F32(0), F32(0), F32(0),
                              F32(std::numeric_limits<float>::infinity())});
  const auto packet = quorvex::from_bytes<career::NotifyPerformanceTuningUpdated>(bytes);
  // NaN never equals itself, so isnan checks the value and the hex comparison checks its bits.
  EXPECT_TRUE(std::isnan(packet.tuning.steering));
  EXPECT_EQ(packet.tuning.handling, 2.5f);
  EXPECT_EQ(ToHex(quorvex::to_bytes(packet)), ToHex(bytes));
}

TEST(PacketRoundTrip, SyncStateRelayedWithPositionInZxyOrder) {
  // The client's 64 bytes: timestamp, the 52-byte state, 4 bytes of padding.
  Bytes body = PseudoRandomBytes(64, 5);
  const Bytes position = Concat({F32(30.0f), F32(10.0f), F32(20.0f)});  // z, x, y
  // Overwrites bytes 16 to 27, 8 of timestamp plus 8 into the state; stored as z, x, y, they must
  // read back as (10, 20, 30).
  std::copy(position.begin(), position.end(), body.begin() + 8 + 8);
  const auto incoming = quorvex::from_bytes<sync::IncomingSync>(body);
  EXPECT_EQ(incoming.timestamp, quorvex::from_bytes<std::uint64_t>(body));
  EXPECT_EQ(incoming.state.WorldPosition(), (lm::Vec3{10.0f, 20.0f, 30.0f}));

  std::uint64_t order = 0;
  const auto packets =
      sync::BuildMultisyncBroadcast(std::vector<sync::MultisyncEntry>{{4, incoming.state}}, order);
  ASSERT_EQ(packets.size(), 1u);
  const Bytes relayed = quorvex::to_bytes(packets[0]);
  // order (8), count (4), uid (4), then the state exactly as it came.
  EXPECT_EQ(ToHex(Bytes(relayed.begin() + 16, relayed.end())),
            ToHex(Bytes(body.begin() + 8, body.begin() + 60)));
}

}  // namespace packet_round_trip_test
}  // namespace

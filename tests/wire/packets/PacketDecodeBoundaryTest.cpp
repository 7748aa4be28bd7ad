// The client packets' limits as the reader enforces them: what is just accepted, what is just
// refused, and the exact text of each refusal.
#include <gtest/gtest.h>

#include "PacketCases.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/login.h"
#include "wire/packets/racing.h"
#include "wire/packets/social.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/sync.h"
#include "wire/packets/ui.h"

namespace {
namespace packet_decode_boundary_test {

using namespace vek::test::packets;
using namespace vek::packets;
using vek::test::Bytes;
using vek::test::Hex;

// Prefixes of the decoder's field names (namespace and type, then a dot), joined to a member name
// to build the expected error texts.
const std::string kHs = "vek::packets::login::HandshakeRequest.";
const std::string kChat = "vek::packets::chat::ChatMessage.message";
const std::string kRace = "vek::packets::racing::LobbyRequest.race_id";
const std::string kSpawn = "vek::packets::carsync::PlayerSpawned.";
const std::string kCustomize = "vek::packets::career::NotifyVehicleCustomizationUpdated.";
const std::string kUpdatePrefs = "vek::packets::career::UpdateProfilePreferences.preferences";
const std::string kPrefs = "vek::packets::career::OnlinePreferences.";

// A u32 of 1, then the user and the token, each ending in a 0 byte. No hwid presence byte follows,
// and the reader takes that as hwid absent.
Bytes Handshake(const std::string& user, const std::string& token) {
  return Concat({Le32(1), Z(user), Z(token)});
}
// Adds presence byte 01, a u32 count n and n bytes of 0xEE. With this, n = 32 is the largest hwid
// taken, and 33 is refused by its constraint.
Bytes WithHwid(std::size_t n) {
  return Concat({Handshake("ab", "pw"), Hex("01"), Le32(static_cast<std::uint32_t>(n)), Bytes(n, 0xEE)});
}

template <class Body>
Case Accepts(std::string name, Bytes bytes) {
  return Decodes<Body>(std::move(name), std::move(bytes), [](const Body&) {});
}

TEST(PacketDecodeBoundary, Table) {
  // 408 filler bytes, the customization block's size, used after the 4-byte word in the spawn
  // rows.
  const Bytes tuning(408, 0x11);
  const Bytes visual_head = Concat({Le32(9), Le32(1), Hex("17")});  // cid, one item, its index
  const std::vector<Case> cases = {
      // Sign-in.
      Fails<login::HandshakeRequest>("user name of 1 byte", Handshake("a", "pw"),
                                     ReadField(kHs + "username", kConstraint)),
      Accepts<login::HandshakeRequest>("user name of 2 bytes", Handshake("ab", "pw")),
      Accepts<login::HandshakeRequest>("user name of 64 bytes", Handshake(std::string(64, 'u'), "pw")),
      Fails<login::HandshakeRequest>("user name of 65 bytes", Handshake(std::string(65, 'u'), "pw"),
                                     ReadField(kHs + "username", kConstraint)),
      Accepts<login::HandshakeRequest>("empty token", Handshake("ab", "")),
      Accepts<login::HandshakeRequest>("token of 255 bytes", Handshake("ab", std::string(255, 't'))),
      Fails<login::HandshakeRequest>("token of 256 bytes", Handshake("ab", std::string(256, 't')),
                                     ReadField(kHs + "access_token", kConstraint)),
      Fails<login::HandshakeRequest>("token without its 0 byte", Concat({Le32(1), Z("ab"), Text("pw")}),
                                     ReadField(kHs + "access_token", kPastEnd)),
      Decodes<login::HandshakeRequest>(
          "body ends after the token: hwid absent", Handshake("ab", "pw"),
          [](const login::HandshakeRequest& r) { EXPECT_FALSE(r.hwid.has_value()); }),
      Decodes<login::HandshakeRequest>(
          "hwid presence byte 0", Concat({Handshake("ab", "pw"), Hex("00")}),
          [](const login::HandshakeRequest& r) { EXPECT_FALSE(r.hwid.has_value()); }),
      Decodes<login::HandshakeRequest>("hwid of 32 bytes", WithHwid(32),
                                       [](const login::HandshakeRequest& r) {
                                         // ASSERT stops this check before it dereferences an
                                         // absent hwid.
                                         ASSERT_TRUE(r.hwid.has_value());
                                         EXPECT_EQ(*r.hwid, Bytes(32, 0xEE));
                                       }),
      Fails<login::HandshakeRequest>("hwid of 33 bytes", WithHwid(33), ReadField(kHs + "hwid", kConstraint)),
      Fails<login::HandshakeRequest>("hwid count 65537",
                                     Concat({Handshake("ab", "pw"), Hex("01"), Le32(65537)}),
                                     ReadField(kHs + "hwid", kContainer)),

      // Chat.
      Fails<chat::ChatMessage>("empty chat line", Z(""), ReadField(kChat, kConstraint)),
      Accepts<chat::ChatMessage>("chat of 1 byte", Z("x")),
      Accepts<chat::ChatMessage>("chat of 512 bytes", Z(std::string(512, 'x'))),
      Fails<chat::ChatMessage>("chat of 513 bytes", Z(std::string(513, 'x')), ReadField(kChat, kConstraint)),

      // Lobbies.
      Fails<racing::LobbyRequest>("race id of 1 byte", Z("r"), ReadField(kRace, kConstraint)),
      Accepts<racing::LobbyRequest>("race id of 2 bytes", Z("r1")),
      Accepts<racing::LobbyRequest>("race id of 16 bytes", Z(std::string(16, 'r'))),
      Fails<racing::LobbyRequest>("race id of 17 bytes", Z(std::string(17, 'r')),
                                  ReadField(kRace, kConstraint)),
      Fails<racing::LobbyRequest>("race id without its 0 byte", Text("race01"), ReadField(kRace, kPastEnd)),

      // Plain bodies fail bare.
      Fails<sync::IncomingSync>("IncomingSync of 63 bytes", Bytes(63, 1), kPastEnd),
      Accepts<sync::IncomingSync>("IncomingSync of 64 bytes", Bytes(64, 1)),
      Fails<speedtraps::STNotifySpeedtrapHit>("speed-trap hit of 7 bytes", Bytes(7, 0), kPastEnd),
      Decodes<speedtraps::STNotifySpeedtrapHit>("speed-trap hit with a negative speed",
                                                Concat({Le32(3), F32(-42.5f)}),
                                                [](const speedtraps::STNotifySpeedtrapHit& h) {
                                                  // Plain bodies like this one fail bare when short (7
                                                  // of 8 bytes). With 8 bytes, index 3 and the speed
                                                  // are taken as sent, even the negative -42.5.
                                                  EXPECT_EQ(h.index, 3u);
                                                  EXPECT_EQ(h.speed, -42.5f);
                                                }),
      Fails<career::NotifyVehiclePurchased>("purchase of 3 bytes", Bytes(3, 0), kPastEnd),
      Decodes<career::NotifyVehiclePurchased>(
          "purchase of 5 bytes reads the first 4", Hex("07 00 00 00 FF"),
          [](const career::NotifyVehiclePurchased& p) { EXPECT_EQ(p.stock_cid, 7u); }),
      Fails<career::NotifyVehicleSold>("sale of 3 bytes", Bytes(3, 0), kPastEnd),
      Fails<career::NotifyPerformanceTuningUpdated>("tuning of 31 bytes", Bytes(31, 0), kPastEnd),
      Accepts<career::NotifyPerformanceTuningUpdated>("tuning of 32 bytes", Bytes(32, 0)),

      // Social account: nested chain, outermost first.
      Fails<social::NotifyAccountLogin>(
          "account cut inside service",
          Concat({Le64(1), Le32(5), Text("st")}),
          ReadField("vek::packets::social::NotifyAccountLogin.account",
                    ReadField("vek::packets::social::SocialMediaAccount.service", kPastEnd))),
      Fails<social::NotifyAccountLogin>(
          "account service count 65537", Concat({Le64(1), Le32(65537)}),
          ReadField("vek::packets::social::NotifyAccountLogin.account",
                    ReadField("vek::packets::social::SocialMediaAccount.service", kContainer))),

      // Dialog answer: the byte after a counted string must be there, its value is not looked at.
      Fails<ui::DialogResponse>("input selection without its last byte",
                                Concat({Le32(1), Le32(0), Le32(2), Text("ok")}),
                                ReadField("vek::packets::ui::DialogResponse.input_selection", kPastEnd)),
      Decodes<ui::DialogResponse>("input selection's last byte may be anything",
                                  Concat({Le32(1), Le32(0), Le32(2), Text("ok"), Hex("7F"), Le32(4)}),
                                  [](const ui::DialogResponse& r) {
                                    // The counted string "ok" is followed by one byte (0x7F here)
                                    // that is consumed but not checked, so the next u32, 4, lands
                                    // in list_select_index.
                                    EXPECT_EQ(r.input_selection, "ok");
                                    EXPECT_EQ(r.list_select_index, 4u);
                                  }),

      // Spawn: the customization block and the optionals.
      Fails<carsync::PlayerSpawned>("customization cut short", Concat({Le32(1), Bytes(407, 0)}),
                                    ReadField(kSpawn + "car_tuning", kPastEnd)),
      Decodes<carsync::PlayerSpawned>("412 bytes: both optionals absent", Concat({Le32(1), tuning}),
                                      [](const carsync::PlayerSpawned& p) {
                                        // 4 bytes plus the 408-byte block is 412, and a body
                                        // ending there leaves both optionals absent instead of
                                        // failing. Once a presence byte of 1 appears, its value
                                        // must follow in full, as the career-slot row shows.
                                        EXPECT_FALSE(p.attrib_fingerprint.has_value());
                                        EXPECT_FALSE(p.career_slot_id.has_value());
                                      }),
      Decodes<carsync::PlayerSpawned>(
          "fingerprint presence 0 then nothing", Concat({Le32(1), tuning, Hex("00")}),
          [](const carsync::PlayerSpawned& p) { EXPECT_FALSE(p.career_slot_id.has_value()); }),
      Fails<carsync::PlayerSpawned>("career slot cut short", Concat({Le32(1), tuning, Hex("00 01 05 00")}),
                                    ReadField(kSpawn + "career_slot_id", kPastEnd)),
      Fails<carsync::PlayerSpawned>("fingerprint count 65537",
                                    Concat({Le32(1), tuning, Hex("01"), Le32(65537)}),
                                    ReadField(kSpawn + "attrib_fingerprint", kContainer)),

      // Career parts: every level wraps once.
      Fails<career::NotifyVehicleCustomizationUpdated>(
          "first visual item cut inside old_name", Concat({visual_head, Text("bod")}),
          ReadField(kCustomize + "visual",
                    ReadField("vek::packets::career::VisualCustomizationItem.old_name", kPastEnd))),
      Fails<career::NotifyVehicleCustomizationUpdated>("performance count 65537",
                                                       Concat({Le32(9), Le32(0), Le32(65537)}),
                                                       ReadField(kCustomize + "performance", kContainer)),
      Fails<career::NotifyVehicleCustomizationUpdated>(
          "performance item of 24 bytes", Concat({Le32(9), Le32(0), Le32(1), Bytes(24, 0)}),
          ReadField(kCustomize + "performance",
                    ReadField("vek::packets::career::PerformanceCustomizationItem.junkman", kPastEnd))),
      Decodes<career::NotifyVehicleCustomizationUpdated>(
          "values are decoded unchanged",
          Concat({visual_head, Z("a"), Z("b"), Hex("01 00 02 00"), Le32(1), Le32(2), Le32(3), Le32(4),
                  Le32(1), Le32(9), Le32(0), Le32(1), Le32(2), Le32(3), Le32(4), Hex("02")}),
          [](const career::NotifyVehicleCustomizationUpdated& c) {
            // The visual index is the single byte 0x17 from visual_head, and new_name "b" is the
            // second of the two strings.
            ASSERT_EQ(c.visual.size(), 1u);
            EXPECT_EQ(c.visual[0].index, 0x17);
            EXPECT_EQ(c.visual[0].new_name, "b");
            EXPECT_EQ(c.visual[0].new_value, 2);
            ASSERT_EQ(c.performance.size(), 1u);
            // A performance item is a type word (9 here), five more u32s ending with the maximum
            // upgrade level 4, and a junkman byte. The same 24 bytes without that byte is the
            // "performance item of 24 bytes" failure.
            EXPECT_EQ(c.performance[0].type, 9u);
            EXPECT_EQ(c.performance[0].vehicle_max_upgrade_level, 4u);
            // A junkman byte of 2 reads as true.
            EXPECT_TRUE(c.performance[0].junkman);
          }),

      // Preferences.
      Decodes<career::UpdateProfilePreferences>("presence 0 and two empty lists",
                                                Hex("00 00 00 00 00 00 00 00 00"),
                                                [](const career::UpdateProfilePreferences& u) {
                                                  // Nine zero bytes are the presence byte 0 and two
                                                  // empty u32 counts, which equal default preferences.
                                                  // The empty-body row shows a missing presence byte
                                                  // is not refused there: the failure is reported at
                                                  // music_tracks.
                                                  EXPECT_EQ(u.preferences, career::OnlinePreferences{});
                                                }),
      Fails<career::UpdateProfilePreferences>(
          "body ends at the presence byte", Bytes{},
          ReadField(kUpdatePrefs, ReadField(kPrefs + "music_tracks", kPastEnd))),
      Fails<career::UpdateProfilePreferences>(
          "track count 65537", Concat({Hex("00"), Le32(65537)}),
          ReadField(kUpdatePrefs, ReadField(kPrefs + "music_tracks", kContainer))),
      Fails<career::UpdateProfilePreferences>(
          "first key binding cut inside key_primary",
          Concat({Hex("00"), Le32(0), Le32(1), Z("steer"), Hex("01 00")}),
          ReadField(
              kUpdatePrefs,
              ReadField(kPrefs + "controller_keybinds",
                        ReadField("vek::packets::career::ControllerKeyBinding.key_primary", kPastEnd)))),
      Fails<career::UpdateProfilePreferences>(
          "settings record cut inside the second player settings", Concat({Hex("01"), Bytes(116, 0)}),
          ReadField(kUpdatePrefs,
                    ReadField(kPrefs + "preferences",
                              ReadField("::vek::OnlineProfilePreferences.ThePlayerSettings",
                                        ReadField("::vek::OnlineProfilePlayerSettings.Config", kPastEnd))))),
  };
  // Runs every row under its own trace.
  RunCases(cases);
}

TEST(PacketDecodeBoundary, ListsAndCountedStringsOfTheLargestCount) {
  // 65536 is the largest count a reader takes; the items are read one by one.
  Bytes tracks = Concat({Hex("00"), Le32(65536)});
  // Each track takes 5 bytes of 0x01 here, so 65536 tracks need 327680 bytes after the presence
  // byte and count. The trailing zero word is the empty key-binding list.
  tracks.resize(tracks.size() + 65536 * 5, 0x01);
  tracks = Concat({tracks, Le32(0)});
  const auto prefs = quorvex::from_bytes<career::UpdateProfilePreferences>(tracks);
  EXPECT_EQ(prefs.preferences.music_tracks.size(), 65536u);

  // A counted string of 65536 bytes is taken, followed by its unchecked byte and a zero
  // list_select_index.
  const Bytes dialog = Concat({Le32(1), Le32(0), Le32(65536), Bytes(65536, 'a'), Hex("00"), Le32(0)});
  EXPECT_EQ(quorvex::from_bytes<ui::DialogResponse>(dialog).input_selection.size(), 65536u);
}

}  // namespace packet_decode_boundary_test
}  // namespace

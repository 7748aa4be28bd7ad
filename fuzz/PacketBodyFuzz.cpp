// Every client packet body decoder, chosen by the first input byte; the rest is the body.
//
// A body that decodes is written again, and those bytes must decode to a value that writes the
// very same bytes, with nothing left over. A body the decoder refuses must be refused with one of
// the binary encoding's own texts. A preference update must also survive the career documents:
// each part, written as its document and read back, writes the same document again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <type_traits>

#include "support/FuzzSupport.h"
#include "wire/Quorvex.h"
#include "wire/packets/PreferenceDocuments.h"
#include "wire/packets/career.h"
#include "wire/packets/carsync.h"
#include "wire/packets/chat.h"
#include "wire/packets/login.h"
#include "wire/packets/racing.h"
#include "wire/packets/social.h"
#include "wire/packets/speedtraps.h"
#include "wire/packets/sync.h"
#include "wire/packets/ui.h"
#include "world/BsonReader.h"

namespace vek::fuzz {
namespace {

using namespace vek::packets;

// A document is always written (a text that is not UTF-8 included): any exception is a fault.
template <class T, class Write, class Read>
void CheckDocument(const T& value, Write write, Read read) {
  const std::string document = write(value);
  const T back = read(document);
  Expect(write(back) == document, "a document read back writes another document: " + document);
}

// The attribute record of a spawn goes to the BSON reader as the spawn handler hands it over: it
// decodes to an object or is refused with an exception, within the reader's depth bound.
void CheckAttribRecord(const carsync::PlayerSpawned& spawn) {
  if (!spawn.attrib_fingerprint) return;
  try {
    const nlohmann::json record = server::BsonReader::ReadDocument(*spawn.attrib_fingerprint);
    Expect(record.is_object(), "a BSON document decoded to something other than an object");
  } catch (const std::exception&) {
    // refused: the spawn is refused, nothing more
  }
}

void CheckPreferenceDocuments(const career::OnlinePreferences& p) {
  if (p.preferences) {
    CheckDocument(*p.preferences, career::WriteProfilePreferencesDocument,
                  career::ReadProfilePreferencesDocument);
  }
  CheckDocument(p.music_tracks, career::WriteMelovoxDocument, career::ReadMelovoxDocument);
  CheckDocument(p.controller_keybinds, career::WriteControllerConfigDocument,
                career::ReadControllerConfigDocument);
}

template <class Body>
void CheckBody(std::span<const std::uint8_t> bytes) {
  Body value;
  try {
    quorvex::read_stream s(bytes);
    value = quorvex::read<Body>(s);
  } catch (const std::exception& e) {
    ExpectBinaryRefusal(e);
    return;
  }
  const Bytes written = quorvex::to_bytes(value);
  quorvex::read_stream again(written);
  const Body reread = quorvex::read<Body>(again);  // any exception here is a fault
  Expect(again.remaining() == 0,
         std::string(Body::type_name) + ": written bytes decode with bytes left over");
  Expect(quorvex::to_bytes(reread) == written,
         std::string(Body::type_name) + ": round trip changed the bytes");

  if constexpr (std::is_same_v<Body, career::UpdateProfilePreferences>) {
    CheckPreferenceDocuments(value.preferences);
  }
  if constexpr (std::is_same_v<Body, carsync::PlayerSpawned>) {
    CheckAttribRecord(value);
  }
}

struct BodyEntry {
  std::string_view name;
  void (*check)(std::span<const std::uint8_t>);
};

template <class Body>
constexpr BodyEntry Of() {
  return {Body::type_name, &CheckBody<Body>};
}

// The client packets with a body; those handled from the header alone read nothing. A seed's
// first byte is its index here: add entries at the end, or rewrite the seeds (scripts/fuzz --seeds).
constexpr BodyEntry kBodies[] = {
    Of<login::HandshakeRequest>(),
    Of<sync::IncomingSync>(),
    Of<chat::ChatMessage>(),
    Of<speedtraps::STNotifySpeedtrapHit>(),
    Of<carsync::PlayerSpawned>(),
    Of<racing::LobbyRequest>(),
    Of<career::NotifyVehiclePurchased>(),
    Of<career::NotifyVehicleSold>(),
    Of<career::NotifyVehicleCustomizationUpdated>(),
    Of<career::UpdateProfilePreferences>(),
    Of<career::NotifyPerformanceTuningUpdated>(),
    Of<social::NotifyAccountLogin>(),
    Of<ui::DialogResponse>(),
};
constexpr std::size_t kBodyCount = std::size(kBodies);

template <class Body>
std::size_t IndexOf() {
  for (std::size_t i = 0; i < kBodyCount; ++i) {
    if (kBodies[i].name == Body::type_name) return i;
  }
  Fault("no table entry for a seed body");
}

// One seed: the selector byte and the body's bytes; `cut` drops that many bytes from the end.
template <class Body>
void Add(std::vector<Seed>& seeds, std::string_view label, const Body& body, std::size_t cut = 0) {
  Bytes bytes{static_cast<std::uint8_t>(IndexOf<Body>())};
  const Bytes encoded = quorvex::to_bytes(body);
  bytes.insert(bytes.end(), encoded.begin(),
               encoded.end() - static_cast<std::ptrdiff_t>(std::min(cut, encoded.size())));
  std::string name(Body::type_name.substr(Body::type_name.rfind(':') + 1));
  seeds.push_back({name + "-" + std::string(label), std::move(bytes)});
}

vek::VehicleCustomization SampleCustomization(std::uint16_t base) {
  vek::VehicleCustomization c;
  for (std::size_t i = 0; i < c.visual_parts.size(); ++i)
    c.visual_parts[i] = static_cast<std::uint16_t>(base + i);
  for (std::size_t i = 0; i < c.part_levels.size(); ++i) c.part_levels[i] = static_cast<std::uint32_t>(i % 4);
  c.junkman_mask = 0x5;
  c.tuning = {1, -1, 0.5f, 0, 2, -2, 0.25f};
  c.preset = base;
  return c;
}

career::OnlinePreferences SamplePreferences(bool with_settings, std::size_t tracks, std::size_t keybinds) {
  career::OnlinePreferences p;
  if (with_settings) {
    vek::OnlineProfilePreferences s;
    s.CurrentCategory = static_cast<vek::CurrentCategory>(3);
    s.TheVideoSettings = {1.0f, -0.5f, 0.25f, true};
    s.TheGameplaySettings.MapItems = 0xFFFFFFFF;
    s.TheGameplaySettings.HighlightCam = 1.5f;
    s.TheAudioSettings.MasterVol = 0.8f;
    s.TheAudioSettings.PlayState = -1;
    s.ThePlayerSettings[1].Config = static_cast<vek::Config>(2);
    s.ThePlayerSettings[1].CurCam = static_cast<vek::CurCam>(-4);
    s.ThePlayerSettings[0].Handling = 2;
    p.preferences = s;
  }
  for (std::size_t i = 0; i < tracks; ++i) {
    p.music_tracks.push_back({static_cast<std::uint32_t>(i * 7), static_cast<std::uint8_t>(i % 2)});
  }
  const char* types[] = {"GAS", "BRAKE", "STEER_LEFT", "NOS", "\xc3\xa9t\xc3\xa9"};
  for (std::size_t i = 0; i < keybinds; ++i) {
    p.controller_keybinds.push_back({types[i % std::size(types)], static_cast<std::int32_t>(i), -1,
                                     static_cast<std::int32_t>(100 + i), 0});
  }
  return p;
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  Add(seeds, "full", login::HandshakeRequest{1, "player", "token-abc", Bytes{1, 2, 3, 4}});
  Add(seeds, "no-hwid", login::HandshakeRequest{0, "ab", "", std::nullopt});
  Add(seeds, "hwid-cut-off", login::HandshakeRequest{7, "someone", "t", std::nullopt}, 1);
  Add(seeds, "longest",
      login::HandshakeRequest{0, std::string(login::kMaxUsernameLength, 'u'),
                              std::string(login::kMaxAccessTokenLength, 't'),
                              Bytes(login::kMaxHwidLength, 0xAB)});

  sync::IncomingSync moving;
  moving.timestamp = 123456789;
  moving.state.position = {1, 2, 3};
  moving.state.velocity = {10, 0, -3};
  moving.state.flags = 0x3;
  Add(seeds, "moving", moving);
  Add(seeds, "zero", sync::IncomingSync{});
  Add(seeds, "short", moving, 10);

  Add(seeds, "hello", chat::ChatMessage{"hello"});
  Add(seeds, "command", chat::ChatMessage{"/help"});
  Add(seeds, "longest", chat::ChatMessage{std::string(chat::kMaxChatMessageLength, 'x')});
  Add(seeds, "unterminated", chat::ChatMessage{"cut"}, 1);

  Add(seeds, "hit", speedtraps::STNotifySpeedtrapHit{3, 45.5f});
  Add(seeds, "negative", speedtraps::STNotifySpeedtrapHit{0, -1.0f});

  Add(seeds, "tuned", carsync::PlayerSpawned{0x1234, SampleCustomization(10), std::nullopt, std::nullopt});
  Add(seeds, "fingerprint",
      carsync::PlayerSpawned{0x99, SampleCustomization(3), quorvex::counted_string("bson"), std::nullopt});
  const std::vector<std::uint8_t> record = nlohmann::json::to_bson(
      {{"engine", {{"torque", {1.5, 2.5}}, {"name", "v8"}}}, {"mass", 1200}, {"abs", true}});
  Add(seeds, "bson-record",
      carsync::PlayerSpawned{0x99, SampleCustomization(5),
                             quorvex::counted_string(std::string(record.begin(), record.end())),
                             std::nullopt});
  Add(seeds, "career-slot",
      carsync::PlayerSpawned{7, SampleCustomization(0), quorvex::counted_string(""), 42});

  Add(seeds, "race", racing::LobbyRequest{"race_01"});
  Add(seeds, "longest", racing::LobbyRequest{std::string(racing::kMaxRaceIdLength, 'r')});

  Add(seeds, "car", career::NotifyVehiclePurchased{12});
  Add(seeds, "car", career::NotifyVehicleSold{3});

  career::NotifyVehicleCustomizationUpdated customization{
      5,
      {{1, "SPOILER_A", "SPOILER_B", 10, 11, 0, 2, 1500, 200}, {2, "", "RIMS", 0, 3, 0, 1, 300, 0}},
      {{0, 0, 1, 5000, 0, 3, false}, {4, 2, 3, 8000, 1000, 3, true}}};
  Add(seeds, "both", customization);
  Add(seeds, "empty", career::NotifyVehicleCustomizationUpdated{9, {}, {}});
  Add(seeds, "short", customization, 5);

  Add(seeds, "all-parts", career::UpdateProfilePreferences{SamplePreferences(true, 3, 4)});
  Add(seeds, "lists-only", career::UpdateProfilePreferences{SamplePreferences(false, 2, 1)});
  Add(seeds, "empty", career::UpdateProfilePreferences{SamplePreferences(true, 0, 0)});
  Add(seeds, "unicode", career::UpdateProfilePreferences{SamplePreferences(false, 0, 5)});

  career::NotifyPerformanceTuningUpdated tuning;
  tuning.cid = 4;
  tuning.tuning = {0.5f, -0.5f, 1, 0, 0, 2, -1};
  Add(seeds, "tuning", tuning);

  Add(seeds, "account", social::NotifyAccountLogin{{77, "discord", "player#1", "Player One"}});
  Add(seeds, "empty", social::NotifyAccountLogin{});

  Add(seeds, "button", ui::DialogResponse{1, 0, "", 0});
  Add(seeds, "text-input", ui::DialogResponse{2, 1, "typed text", 3});
  Add(seeds, "short", ui::DialogResponse{2, 1, "typed", 3}, 6);
  return seeds;
}

}  // namespace vek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto& entry = vek::fuzz::kBodies[data[0] % vek::fuzz::kBodyCount];
  entry.check(std::span<const std::uint8_t>(data + 1, size - 1));
  return 0;
}

// The JSON record reader over any text: the three career preference documents and a record
// holding every kind of member the JSON encoding knows.
//
// A record that reads is written again, and that text must read back to a record that writes
// the very same text; its binary form must round-trip the same way, since the server sends what
// it read from the career data to the client. Text the reader refuses must be refused with the
// JSON library's error or the record texts of the JSON encoding.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/FuzzSupport.h"
#include "wire/Quorvex.h"
#include "wire/Vec.h"
#include "wire/Vyjson.h"
#include "wire/packets/PlayerMarkerType.h"
#include "wire/packets/PreferenceDocuments.h"

namespace vek::fuzz {
namespace {

using vyjson::json;
using namespace vek::packets;

// A plain enumeration travels as its number.
enum class RawCode : std::int16_t {};

struct Part {
  lm::Vec3 where;
  std::optional<quorvex::counted_string> label;

  static constexpr std::string_view type_name = "vek::fuzz::Part";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("where", &Part::where), field("label", &Part::label));
  }
};

// Every member kind of the JSON encoding once.
struct EveryKind {
  bool flag = false;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f32 = 0;
  double f64 = 0;
  career::PlayerMarkerType marker = career::PlayerMarkerType::None;
  RawCode code{};
  std::string text;
  quorvex::counted_string counted;
  std::vector<std::string> names;
  std::array<std::int32_t, 3> triple{};
  std::optional<lm::Vec4> colour;
  std::vector<Part> parts;
  std::vector<std::uint8_t> raw;

  static constexpr std::string_view type_name = "vek::fuzz::EveryKind";
  static constexpr auto fields() {
    using quorvex::field;
    using T = EveryKind;
    return quorvex::fields(
        field("flag", &T::flag), field("i8", &T::i8), field("u8", &T::u8), field("i16", &T::i16),
        field("u32", &T::u32), field("i64", &T::i64), field("u64", &T::u64), field("f32", &T::f32),
        field("f64", &T::f64), field("marker", &T::marker), field("code", &T::code), field("text", &T::text),
        field("counted", &T::counted), field("names", &T::names), field("triple", &T::triple),
        field("colour", &T::colour), field("parts", &T::parts), field("raw", &T::raw));
  }
};

// The writer sets no bound on a list, so a value read from JSON may hold more elements than the
// binary reader accepts; that refusal is the binary reader's documented one.
template <class T>
void CheckBinaryForm(const T& value) {
  const Bytes written = quorvex::to_bytes(value);
  T reread{};
  try {
    quorvex::read_stream s(written);
    reread = quorvex::read<T>(s);
    Expect(s.remaining() == 0, "binary form decodes with bytes left over");
  } catch (const std::runtime_error& e) {
    Expect(InnermostError(e.what()) == quorvex::kInvalidContainerSizeText,
           std::string("binary form of a JSON record does not decode: ") + e.what());
    return;
  }
  Expect(quorvex::to_bytes(reread) == written, "binary round trip of a JSON record changed the bytes");
}

template <class T, class Write, class Read>
void CheckDocument(std::string_view text, Write write, Read read) {
  T value;
  try {
    value = read(text);
  } catch (const std::exception& e) {
    ExpectJsonRefusal(e);
    return;
  }
  // Strings read from JSON text are valid UTF-8 and non-finite floats are written as 0, so
  // writing cannot fail.
  const std::string document = write(value);
  const T back = read(document);
  Expect(write(back) == document, "a document read back writes another document: " + document);
  CheckBinaryForm(value);
}

// Whether a written record holds a float that is not finite: the JSON library writes it as
// null, which no number member reads, so such a record has no JSON round trip.
bool HasNonFinite(const json& j) {
  if (j.is_number_float()) return !std::isfinite(j.get<double>());
  if (!j.is_structured()) return false;
  for (const auto& element : j) {
    if (HasNonFinite(element)) return true;
  }
  return false;
}

template <class T>
T ReadValue(const json& j) {
  T value{};
  vyjson::read_value(j, value);
  return value;
}

template <class T>
json WriteValue(const T& value) {
  json j;
  vyjson::write_value(j, value);
  return j;
}

template <class T>
void CheckRecord(const json& j) {
  T value;
  try {
    value = ReadValue<T>(j);
  } catch (const std::exception& e) {
    ExpectJsonRefusal(e);
    return;
  }
  const json written = WriteValue(value);
  if (!HasNonFinite(written)) {
    const std::string text = written.dump();
    const T back = ReadValue<T>(json::parse(text));
    Expect(WriteValue(back).dump() == text, "a record read back writes another record: " + text);
  }
  CheckBinaryForm(value);
}

EveryKind SampleEveryKind() {
  EveryKind r;
  r.flag = true;
  r.i8 = -8;
  r.u8 = 200;
  r.i16 = -30000;
  r.u32 = 4000000000u;
  r.i64 = std::numeric_limits<std::int64_t>::min();
  r.u64 = std::numeric_limits<std::uint64_t>::max();
  r.f32 = -1.5f;
  r.f64 = 1e300;
  r.marker = career::PlayerMarkerType::PinkSlip;
  r.code = static_cast<RawCode>(-7);
  r.text = "line\nbreak \xe2\x82\xac";
  r.counted = quorvex::counted_string("counted");
  r.names = {"a", "", "c"};
  r.triple = {1, -2, 3};
  r.colour = lm::Vec4{0.1f, 0.2f, 0.3f, 1};
  r.parts = {{{1, 2, 3}, quorvex::counted_string("one")}, {{-1, 0, 0.5f}, std::nullopt}};
  r.raw = {0, 1, 255};
  return r;
}

std::vector<career::ControllerKeyBinding> SampleKeybinds() {
  return {{"GAS", 17, -1, 100, 0}, {"BRAKE", 31, 30, 101, 102}, {"\xc3\xa9t\xc3\xa9", 0, 0, 0, 0}};
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  auto add = [&](std::string name, const std::string& text) {
    seeds.push_back({std::move(name), ToBytes(text)});
  };

  vek::OnlineProfilePreferences settings;
  add("preferences-default", career::WriteProfilePreferencesDocument(settings));
  settings.CurrentCategory = static_cast<vek::CurrentCategory>(-2);
  settings.TheVideoSettings = {1.25f, -3.0f, 0.5f, true};
  settings.TheGameplaySettings.MapItems = 0xFFFFFFFF;
  settings.TheGameplaySettings.HighlightCam = 0.1f;
  settings.TheAudioSettings.SpeedVol = -0.0f;
  settings.TheAudioSettings.InteractiveMusicMode = 3;
  settings.ThePlayerSettings[0].GaugesOn = true;
  settings.ThePlayerSettings[1].Config = static_cast<vek::Config>(1000);
  settings.ThePlayerSettings[1].Transmission = 1;
  add("preferences-set", career::WriteProfilePreferencesDocument(settings));
  settings.TheAudioSettings.MasterVol = std::numeric_limits<float>::infinity();
  add("preferences-infinite", career::WriteProfilePreferencesDocument(settings));

  add("melovox-empty", career::WriteMelovoxDocument({}));
  add("melovox-one", career::WriteMelovoxDocument({{1, 1}}));
  add("melovox-many", career::WriteMelovoxDocument({{0, 0}, {7, 1}, {0xFFFFFFFF, 255}, {12, 2}}));

  add("keybinds-empty", career::WriteControllerConfigDocument({}));
  add("keybinds-some", career::WriteControllerConfigDocument(SampleKeybinds()));

  EveryKind every = SampleEveryKind();
  add("every-kind", vyjson::to_json(every).dump());
  add("every-kind-indented", vyjson::to_json(every).dump(2));
  add("every-kind-default", vyjson::to_json(EveryKind{}).dump());

  // The reader's looser forms: lists as objects or single values, numbers as booleans or floats,
  // enumeration names in any case, short fixed arrays, absent optionals, extra members.
  json loose = vyjson::to_json(every);
  loose["names"] = json{{"x", "first"}, {"y", "second"}};
  loose["raw"] = 9;
  loose["i8"] = true;
  loose["u32"] = -1;
  loose["i16"] = 1e9;
  loose["u64"] = -2.5;
  loose["marker"] = "pinkslip";
  loose["triple"] = json::array({5});
  loose["colour"] = nullptr;
  loose["parts"] = nullptr;
  loose["unknown"] = json::array({1, "two", nullptr});
  add("every-kind-loose", loose.dump());

  json missing = vyjson::to_json(every);
  missing.erase("raw");
  add("every-kind-missing-member", missing.dump());
  json wrong = vyjson::to_json(every);
  wrong["text"] = 5;
  wrong["marker"] = "NoSuchMarker";
  add("every-kind-wrong-types", wrong.dump());

  json tracks_as_object = json::object();
  tracks_as_object["b"] = vyjson::to_json(vek::OnlineProfileMelovoxRecord{3, 1});
  tracks_as_object["a"] = vyjson::to_json(vek::OnlineProfileMelovoxRecord{4, 0});
  add("melovox-object", tracks_as_object.dump());
  add("keybinds-single", vyjson::to_json(SampleKeybinds()[0]).dump());

  add("scalar-number", json(42).dump());
  add("scalar-string", json("text").dump());
  add("null", json(nullptr).dump());
  add("nested-lists", json::array({json::array({json::array({1, 2}), json::object()}), nullptr}).dump());
  return seeds;
}

}  // namespace vek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception&) {
    return 0;  // not JSON, or a number out of range: every reader below starts with this parse
  }
  CheckDocument<vek::OnlineProfilePreferences>(text, career::WriteProfilePreferencesDocument,
                                               career::ReadProfilePreferencesDocument);
  CheckDocument<std::vector<vek::OnlineProfileMelovoxRecord>>(text, career::WriteMelovoxDocument,
                                                              career::ReadMelovoxDocument);
  CheckDocument<std::vector<career::ControllerKeyBinding>>(text, career::WriteControllerConfigDocument,
                                                           career::ReadControllerConfigDocument);
  CheckRecord<EveryKind>(j);
  CheckRecord<std::vector<Part>>(j);
  return 0;
}

// The three game-option documents of the career data: written, read back, and kept readable.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "PacketCases.h"
#include "wire/Vyjson.h"
#include "wire/packets/PreferenceDocuments.h"

namespace {
namespace preference_documents_test {

using namespace vek::packets::career;
using vyjson::json;

// Values off their defaults, with negatives, an all-ones word and enum values set by cast, so a
// read that drops or alters any of these fields breaks the equality.
vek::OnlineProfilePreferences SomeSettings() {
  vek::OnlineProfilePreferences p;
  p.CurrentCategory = static_cast<vek::CurrentCategory>(3);
  p.TheVideoSettings = {1.25f, -4.0f, 2.0f, true};
  p.TheGameplaySettings.SpeedoUnits = 1;
  p.TheGameplaySettings.MapItems = 0xFFFFFFFF;
  p.TheGameplaySettings.HighlightCam = 0.5f;
  p.TheAudioSettings.MasterVol = -0.75f;
  p.TheAudioSettings.MelovoxMode = -2;
  p.ThePlayerSettings[0].GaugesOn = true;
  p.ThePlayerSettings[0].Config = static_cast<vek::Config>(2);
  p.ThePlayerSettings[1].CurCam = static_cast<vek::CurCam>(-1);
  p.ThePlayerSettings[1].Handling = 255;
  return p;
}

TEST(PreferenceDocuments, SettingsDocumentReadsBack) {
  const auto settings = SomeSettings();
  const std::string text = WriteProfilePreferencesDocument(settings);
  EXPECT_EQ(ReadProfilePreferencesDocument(text), settings);
  // Member names are the declared field names, case included; the player settings are an
  // array of exactly two objects.
  const json doc = json::parse(text);
  EXPECT_TRUE(doc.at("TheAudioSettings").contains("MelovoxMode"));
  ASSERT_TRUE(doc.at("ThePlayerSettings").is_array());
  EXPECT_EQ(doc.at("ThePlayerSettings").size(), 2u);
  EXPECT_EQ(doc.at("CurrentCategory"), 3);
  EXPECT_EQ(doc.at("TheVideoSettings").at("WideScreen"), true);
  // The whole text holds no space, so nothing is indented or padded.
  EXPECT_EQ(text.find(' '), std::string::npos);  // compact
}

TEST(PreferenceDocuments, ListDocumentsReadBackAndEmptyListsAreNull) {
  const std::vector<vek::OnlineProfileMelovoxRecord> tracks = {{7, 1}, {0xFFFFFFFF, 0}};
  const std::vector<ControllerKeyBinding> keys = {{"steer", 1, -2, 3, -4}, {"", 0, 0, 0, 0}};

  EXPECT_EQ(ReadMelovoxDocument(WriteMelovoxDocument(tracks)), tracks);
  EXPECT_EQ(ReadControllerConfigDocument(WriteControllerConfigDocument(keys)), keys);

  // An empty list writes the literal null, and null reads back as an empty list, for both
  // documents.
  EXPECT_EQ(WriteMelovoxDocument({}), "null");
  EXPECT_EQ(WriteControllerConfigDocument({}), "null");
  EXPECT_TRUE(ReadMelovoxDocument("null").empty());
  EXPECT_TRUE(ReadControllerConfigDocument("null").empty());

  // The exact text is fixed: no spaces, and PlayabilityField comes before SongIndex although the
  // record lists 7 first.
  EXPECT_EQ(WriteMelovoxDocument({{7, 1}}), R"([{"PlayabilityField":1,"SongIndex":7}])");
  const json key_doc = json::parse(WriteControllerConfigDocument({keys[0]}));
  ASSERT_EQ(key_doc.size(), 1u);
  // 3 is the third number of the "steer" binding {1, -2, 3, -4}.
  EXPECT_EQ(key_doc[0].at("key_gamepad_primary"), 3);
  EXPECT_EQ(key_doc[0].at("type"), "steer");
}

TEST(PreferenceDocuments, PlayerSettingsArrayOfOtherLengths) {
  json doc = json::parse(WriteProfilePreferencesDocument(SomeSettings()));
  // A copy, so changes to doc below leave it intact for reuse.
  const json first = doc["ThePlayerSettings"][0];

  // A third object is read and dropped.
  doc["ThePlayerSettings"].push_back(first);
  EXPECT_EQ(ReadProfilePreferencesDocument(doc.dump()), SomeSettings());

  // ...but it must still be a valid player-settings object.
  doc["ThePlayerSettings"][2] = json::object();
  // The empty object lacks every member, so reading it fails just as a missing member does.
  EXPECT_THROW(ReadProfilePreferencesDocument(doc.dump()), std::runtime_error);

  // A single object fills entry 0; entry 1 stays all zero.
  doc["ThePlayerSettings"] = json::array({first});
  const auto one = ReadProfilePreferencesDocument(doc.dump());
  EXPECT_EQ(one.ThePlayerSettings[0], SomeSettings().ThePlayerSettings[0]);
  EXPECT_EQ(one.ThePlayerSettings[1], vek::OnlineProfilePlayerSettings{});
}

TEST(PreferenceDocuments, MissingMemberFailsWithItsName) {
  json doc = json::parse(WriteProfilePreferencesDocument(SomeSettings()));
  doc["TheAudioSettings"].erase("SpeedVol");
  // The message names the outer field, then the missing inner one; rfind from position 0 returns 0
  // only when the text starts with that prefix.
  try {
    (void)ReadProfilePreferencesDocument(doc.dump());
    ADD_FAILURE() << "read without error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("vyjson::json_serializer.read_object: field 'TheAudioSettings' caught "
                                    "exception - vyjson::json_serializer.read_object: field 'SpeedVol'",
                                    0),
        0u)
        << e.what();
  }
}

TEST(PreferenceDocuments, NonFiniteFloatsAreStoredAsZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto settings = SomeSettings();
  settings.TheVideoSettings.FEScale = nan;
  settings.TheGameplaySettings.HighlightCam = inf;
  settings.TheAudioSettings.MasterVol = -inf;

  const std::string text = WriteProfilePreferencesDocument(settings);
  // No null in the text: the three non-finite values are written as numbers and read back as 0,
  // while every other field keeps its value.
  EXPECT_EQ(text.find("null"), std::string::npos) << text;
  const auto back = ReadProfilePreferencesDocument(text);

  auto expected = settings;
  expected.TheVideoSettings.FEScale = 0;
  expected.TheGameplaySettings.HighlightCam = 0;
  expected.TheAudioSettings.MasterVol = 0;
  EXPECT_EQ(back, expected);

  // The binary road is untouched: the packet carries the value as it came.
  const auto wire = quorvex::to_bytes(OnlinePreferences{settings, {}, {}});
  // NaN never equals itself, so isnan checks that the packet carried it.
  EXPECT_TRUE(std::isnan(quorvex::from_bytes<OnlinePreferences>(wire).preferences->TheVideoSettings.FEScale));
}

TEST(PreferenceDocuments, TextsThatAreNotUtf8AreStoredWithReplacementCharacters) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // Each case pairs a binding type with the text expected after a write and a read; each invalid
  // run becomes the replacement characters listed, and valid UTF-8 passes unchanged.
  struct Case {
    std::string type;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"s\xFFteer", "s" + r + "teer"},
      {"\xC3", r},                                   // a sequence cut short at the end
      {"a\xE2\x82z", "a" + r + "z"},                 // a sequence cut short inside
      {"\xC0\xAF", r + r},                           // an overlong form
      {"gr\xC3\xBC\xC3\x9F", "gr\xC3\xBC\xC3\x9F"},  // valid UTF-8 is kept
  };
  for (const Case& c : cases) {
    const std::vector<ControllerKeyBinding> keys = {{c.type, 1, 2, 3, 4}};
    std::string text;
    // Writing must not throw on invalid text; if it does, the case's expected text is printed.
    ASSERT_NO_THROW(text = WriteControllerConfigDocument(keys)) << c.stored;
    const auto back = ReadControllerConfigDocument(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0], (ControllerKeyBinding{c.stored, 1, 2, 3, 4}));
  }

  // The binary road is untouched: the packet carries the text as it came.
  const std::vector<ControllerKeyBinding> keys = {{cases[0].type, 1, 2, 3, 4}};
  const auto wire = quorvex::to_bytes(OnlinePreferences{SomeSettings(), {}, keys});
  // The packet keeps the first case's raw bytes, invalid byte included.
  EXPECT_EQ(quorvex::from_bytes<OnlinePreferences>(wire).controller_keybinds, keys);
}

}  // namespace preference_documents_test
}  // namespace

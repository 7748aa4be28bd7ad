// The career data documents: their texts, their read errors, and how a profile loads them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "career/OnlinePreferencesLoader.h"
#include "career/ProgressionDocument.h"
#include "career/RemoteCareerService.h"
#include "support/ErrorOf.h"
#include "support/FakeCareerBackend.h"
#include "support/LogCapture.h"
#include "wire/Vyjson.h"
#include "wire/packets/PreferenceDocuments.h"

namespace {
namespace career_documents_test {

using namespace vek::packets::career;
using vek::career::ReadProgressionDocument;
using vek::career::WriteProgressionDocument;
using vek::test::ErrorOf;
using vyjson::json;

// The prefix the reader puts on each error about a named field; the expected errors below repeat
// it once for every object level above the field that failed.
const std::string kField = "vyjson::json_serializer.read_object: field '";

TEST(CareerDocuments, NewPlayerProgressionText) {
  const std::string text = WriteProgressionDocument(vek::server::kNewPlayerProgression);
  // Keys come out in alphabetical order with no spaces. A change to key order, spacing or any
  // new-player value fails this exact comparison.
  EXPECT_EQ(text,
            R"({"current_bin":15,"current_bin_races_played":0,"current_bin_races_won":0,"max_bin":1,)"
            R"("next_bin_plays_goal":6,"next_bin_wins_goal":3,"total_races_played":0,"total_races_won":0})");
  // Reading the written text must give back the same value, so the writer and the reader agree on
  // every field.
  EXPECT_EQ(ReadProgressionDocument(text), vek::server::kNewPlayerProgression);
}

TEST(CareerDocuments, ReadErrorsCarryOnePrefixPerLevel) {
  // Each broken document starts from a valid written one with one change. Here a top-level key is
  // removed.
  json progression = json::parse(WriteProgressionDocument(vek::server::kNewPlayerProgression));
  progression.erase("max_bin");
  json preferences = json::parse(WriteProfilePreferencesDocument({}));
  // This removes a key one object deep.
  preferences["TheAudioSettings"].erase("MasterVol");
  json wide = json::parse(WriteProfilePreferencesDocument({}));
  // This keeps the key one object deep but makes it a number where the reader wants a boolean.
  wide["TheVideoSettings"]["WideScreen"] = 1;
  struct Case {
    std::string name;
    std::function<void()> read;
    std::string error;
  };
  // The top-level missing key carries one prefix. The nested cases carry two, the outer field
  // first. Text that is not JSON fails in the parser before any field is read, so its error has no
  // prefix at all.
  const std::vector<Case> cases = {
      {"progression without max_bin", [&] { ReadProgressionDocument(progression.dump()); },
       kField + "max_bin' caught exception - [json.exception.out_of_range.403] key 'max_bin' not found"},
      {"audio without MasterVol", [&] { ReadProfilePreferencesDocument(preferences.dump()); },
       kField + "TheAudioSettings' caught exception - " + kField +
           "MasterVol' caught exception - [json.exception.out_of_range.403] key 'MasterVol' not found"},
      {"WideScreen as 1", [&] { ReadProfilePreferencesDocument(wide.dump()); },
       kField + "TheVideoSettings' caught exception - " + kField +
           "WideScreen' caught exception - [json.exception.type_error.302] type must be boolean, but is "
           "number"},
      {"not JSON", [&] { ReadProgressionDocument("{"); },
       "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing object "
       "key - "
       "unexpected end of input; expected string literal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE names the failing case, since all the cases share this one assertion.
    EXPECT_EQ(ErrorOf(c.read), c.error);
  }
}

TEST(CareerDocuments, EmptyListsAreNull) {
  // An empty list is written as the JSON literal null, not as [].
  EXPECT_EQ(WriteMelovoxDocument({}), "null");
  EXPECT_EQ(WriteControllerConfigDocument({}), "null");
  // Reading accepts both null and an empty array as an empty list, so either stored form loads.
  EXPECT_TRUE(ReadMelovoxDocument("null").empty());
  EXPECT_TRUE(ReadControllerConfigDocument("[]").empty());
}

TEST(CareerDocuments, APreferenceThatIsNotANumberIsStoredAsZero) {
  // NaN and both infinities have no JSON number form, so each must be handled before it is
  // written.
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    vek::OnlineProfilePreferences preferences;
    preferences.TheAudioSettings.MasterVol = bad;
    preferences.TheVideoSettings.FEScale = 0.7f;
    const std::string text = WriteProfilePreferencesDocument(preferences);
    // No null in the text shows that the non-finite volume was written as a number and not as JSON
    // null.
    EXPECT_EQ(text.find("null"), std::string::npos) << text;
    const auto read = ReadProfilePreferencesDocument(text);
    // Only the non-finite field becomes zero; the finite FEScale beside it keeps 0.7.
    EXPECT_EQ(read.TheAudioSettings.MasterVol, 0.0f);
    EXPECT_EQ(read.TheVideoSettings.FEScale, 0.7f);
  }
}

// A profile takes each preference document that reads; an unreadable one is left out with one
// log line instead of costing the player the whole profile.
TEST(CareerDocuments, AnUnreadableStoredDocumentIsTreatedAsAbsent) {
  vek::test::FakeCareerBackend backend;
  backend.Update([](vek::test::FakeCareerStore& store) {
    auto& player = store.AddPlayer("a b");
    // A profile preferences document holding null where a value belongs; the load below expects it
    // not to read.
    player.data[std::string(kProfilePreferencesDataKey)] = R"({"CurrentCategory":null})";
    // One readable document among the two unreadable ones shows the loader still keeps what does
    // read.
    player.data[std::string(kMelovoxPreferencesDataKey)] = WriteMelovoxDocument({{7, 1}});
    player.data[std::string(kControllerConfigDataKey)] = "not json";
    // A second player with nothing stored, so an absent document can be compared with an
    // unreadable one.
    store.AddPlayer("new");
  });
  vek::career::RemoteCareerService api(backend.Endpoint());
  vek::test::LogCapture log;

  const OnlinePreferences loaded = vek::career::LoadOnlinePreferences(api, "a b", *log.Logger());
  // The unreadable profile preferences document leaves the preferences empty instead of failing
  // the whole load.
  EXPECT_FALSE(loaded.preferences.has_value());
  EXPECT_EQ(loaded.music_tracks, (std::vector<vek::OnlineProfileMelovoxRecord>{{7, 1}}));
  EXPECT_TRUE(loaded.controller_keybinds.empty());
  int logged = 0;
  for (const std::string& line : log.Lines()) {
    logged += line.find("unreadable document") != std::string::npos;
  }
  // Two unreadable documents give exactly two such lines, one each.
  EXPECT_EQ(logged, 2);

  const OnlinePreferences fresh = vek::career::LoadOnlinePreferences(api, "new", *log.Logger());
  EXPECT_FALSE(fresh.preferences.has_value());
  EXPECT_TRUE(fresh.music_tracks.empty());
  EXPECT_EQ(log.Lines().size(), 2u);  // nothing stored is no error
}

}  // namespace career_documents_test
}  // namespace

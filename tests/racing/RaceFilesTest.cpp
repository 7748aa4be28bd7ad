// Race files and gamemode definitions as an owner writes them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "racing/LobbyService.h"
#include "racing/LobbyTestServer.h"
#include "racing/RaceFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace vek::test {
namespace {
namespace race_files_test {

namespace fs = std::filesystem;

// Creates the parent folders first, so nested cases such as "a/b/deep.json" can be written; binary
// mode keeps the text unchanged.
void Write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Matches a part of a line, so callers give a fragment instead of the whole logged line.
bool AnyLineHas(const LogCapture& log, const std::string& text) {
  for (const std::string& line : log.Lines()) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

// The fixture races are 2500 m long, which the log shows as 2.5 km; both gamemode definitions are
// listed one per line under the count.
TEST(RaceFiles, TheServerLogsEveryRaceItLoadsAtStartUp) {
  LobbyTestServer server;
  const auto& log = server.Log();
  EXPECT_TRUE(log.Contains(
      "[info] vek::LobbyService.LoadRacesRecursive() => Loaded race P2P:'sprint01' (2.5 km, 2 checkpoints)"));
  EXPECT_TRUE(
      log.Contains("[info] vek::LobbyService.LoadRacesRecursive() => Loaded race Circuit:'circuit01' (2.5 "
                   "km, 2 checkpoints)"));
  EXPECT_TRUE(
      log.Contains("[info] vek::LobbyService.ReloadGamemodeDefinitions() => Loaded 2 gamemode definitions:"));
  EXPECT_TRUE(log.Contains("[info]      Circuit -> test.Throwing"));
  EXPECT_TRUE(log.Contains("[info]      P2P -> test.Counting"));
}

TEST(RaceFiles, RaceFileTable) {
  struct Case {
    std::string name;
    std::string file;  // relative to the race folder
    std::string text;
    bool loads;
    std::string log;  // a text of the line logged for the file
  };
  std::string fractional = RaceJson("laps37", "Circuit");
  // The length 13 covers exactly the text "\"num_laps\": 1"; if RaceJson wrote it differently,
  // find would give npos and replace would throw out_of_range.
  fractional.replace(fractional.find("\"num_laps\": 1"), 13, "\"num_laps\": 3.7");
  std::string no_reward = RaceJson("noreward", "P2P");
  // The length 15 covers "\"reward\": 1000," with its comma, so the JSON left behind stays valid
  // and only the key is missing.
  no_reward.replace(no_reward.find("\"reward\": 1000,"), 15, "");
  const std::vector<Case> cases = {
      {"misspelt type", "bad.json", RaceJson("bad", "Sprint"), false,
       "GameplayRaceType::_from_string_nocase: invalid argument"},
      {"type in other case", "lower.json", RaceJson("lower", "cIRCUIT", 12345, 12), true,
       "Loaded race Circuit:'lower' (12.345 km, 12 checkpoints)"},
      {"Invalid is a name", "invalid.json", RaceJson("inv", "invalid"), true, "Loaded race Invalid:'inv'"},
      {"upper-case extension", "UPPER.JSON", RaceJson("upper", "P2P"), false, ""},
      {"nested folder", "a/b/deep.json", RaceJson("deep", "P2P"), true, "Loaded race P2P:'deep'"},
      {"fractional laps", "laps.json", fractional, true, "Loaded race Circuit:'laps37'"},
      {"missing key", "noreward.json", no_reward, false, "field 'reward' caught exception"},
      {"empty file", "empty.json", "", false, "Race file empty"},
      {"not JSON", "broken.json", "{", false, "Failed to load GameplayRaceInfo at path"},
  };
  // Each case gets its own folder and log, so exactly one file is loaded and the count is 1 or 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Write(folder.path() / c.file, c.text);
    LogCapture log;
    server::RaceList races;
    server::LoadRacesRecursive(folder.path(), *log.Logger(), races);
    EXPECT_EQ(races.size(), c.loads ? 1u : 0u);
    // The upper-case extension case has an empty log text, so for it only the count of 0 is
    // checked.
    if (!c.log.empty()) {
      EXPECT_TRUE(AnyLineHas(log, c.log));
    }
    if (c.loads) {
      EXPECT_EQ(races.front()->checkpoints.size() > 0, true);
    }
    if (c.name == "fractional laps") {
      // A lap count of 3.7 loads as 3.
      EXPECT_EQ(races.front()->num_laps, 3);
    }
    // Every failing case that names a log text also logs the general warning naming the path.
    if (!c.loads && !c.log.empty()) {
      EXPECT_TRUE(AnyLineHas(
          log,
          "[warning] vek::LobbyService.LoadRacesRecursive() => Failed to load GameplayRaceInfo at path '"));
    }
  }
}

TEST(RaceFiles, GamemodeDefinitionsTable) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    server::GamemodeDefinitions expected;
    std::string log;
  };
  // Keys are read in sorted byte order. In the first case Circuit and Knockout are kept before
  // Rally stops the load. In the third case "CIRCUIT" sorts before "circuit", so "lower" is read
  // last and wins.
  const std::vector<Case> cases = {
      {"a name that is no race type ends the load",
       R"({"Circuit": "c", "Knockout": "k", "Rally": "r"})",
       {{"Circuit", "c"}, {"Knockout", "k"}},
       "[warning] vek::LobbyService.ReloadGamemodeDefinitions() => Failed to load GamemodeDefinitionsConfig "
       "at "
       "path '{}': GameplayRaceType::_from_string_nocase: invalid argument"},
      {"an empty object",
       "{}",
       {},
       "[info] vek::LobbyService.ReloadGamemodeDefinitions() => Loaded 0 gamemode definitions:"},
      {"the later name in byte order wins",
       R"({"circuit": "lower", "CIRCUIT": "upper"})",
       {{"Circuit", "lower"}},
       "[info]      Circuit -> lower"},
      {"no file", std::nullopt, {}, "path '{}': Failed to open definitions file"},
      {"an empty file", "", {}, "path '{}': Definitions file empty"},
      {"not an object of strings", R"({"P2P": 1})", {}, "path '{}': [json.exception.type_error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path path = folder.path() / "default.json";
    if (c.text) Write(path, *c.text);
    LogCapture log;
    server::GamemodeDefinitions definitions;
    server::ReadGamemodeDefinitions(path.string(), *log.Logger(), definitions);
    EXPECT_EQ(definitions, c.expected);
    std::string expected_log = c.log;
    // The "{}" stands for the path of this case's temporary file, which is known only here.
    if (const auto at = expected_log.find("{}"); at != std::string::npos)
      expected_log.replace(at, 2, path.string());
    EXPECT_TRUE(AnyLineHas(log, expected_log)) << expected_log;
  }
}

TEST(RaceFiles, AReloadReplacesTheRaceListWhole) {
  LobbyTestServer server;
  auto& lobbies = server.Lobbies();
  ASSERT_TRUE(lobbies.FindRace("sprint01"));
  EXPECT_EQ(lobbies.FindRace("sprint01")->length, 2500);

  Write(server.RaceFolder() / "sprint01.json", RaceJson("sprint01", "P2P", 4000));
  fs::remove(server.RaceFolder() / "drag01.json");
  lobbies.ReloadRaces();
  // The edited file takes effect, a removed one is gone, and no race is listed twice.
  EXPECT_EQ(lobbies.FindRace("sprint01")->length, 4000);
  EXPECT_FALSE(lobbies.FindRace("drag01"));

  // With the whole folder gone, the reload throws, and the list loaded before stays in use.
  fs::remove_all(server.RaceFolder());
  EXPECT_THROW(lobbies.ReloadRaces(), std::runtime_error);
  EXPECT_EQ(lobbies.FindRace("sprint01")->length, 4000);  // a failed reload keeps the list
}

// The service is built directly, without the test server, so its constructor sees a race folder
// that does not exist.
TEST(RaceFiles, AMissingRaceFolderStopsTheServiceNamingTheSettingAndTheFolder) {
  TempFolder folder;
  LogCapture log;
  server::RacingConfig racing;
  racing.raceInfoSetPath = (folder.path() / "no-races-here").string();
  racing.gamemodeDefinitionsConfigPath = (folder.path() / "default.json").string();
  try {
    server::LobbyService lobbies(std::make_shared<server::NetworkService>(), log.Logger(), racing,
                                 server::SystemClock::Shared());
    // Reached only when the constructor returned; the test then fails but goes on.
    ADD_FAILURE() << "the service started without its race folder";
  } catch (const std::runtime_error& e) {
    const std::string message = e.what();
    EXPECT_NE(message.find("racing.raceInfoSetPath is '" + racing.raceInfoSetPath + "'"), std::string::npos)
        << message;
    // The message gives the resolved folder path, so the expected text is built from the canonical
    // form of the temporary folder.
    EXPECT_NE(message.find(fs::canonical(folder.path()).string() + "/no-races-here is not a folder"),
              std::string::npos)
        << message;
  }
}

}  // namespace race_files_test
}  // namespace
}  // namespace vek::test

// The configuration record and its file: reading with every key required, the refused values,
// writing with sorted keys, and saving so that the file is always whole.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/AtomicFile.h"
#include "core/ConfigFile.h"
#include "core/DefaultConfigDocument.h"
#include "support/LogCapture.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace config_file_test {

using nlohmann::json;
using vek::server::CoreServerConfig;

std::string DefaultsWith(const std::function<void(json&)>& change) {
  json document = json::parse(kDefaultConfigDocument);
  change(document);
  return document.dump(4);
}

mode_t Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(folder)) out.push_back(entry.path().filename());
  return out;
}

TEST(ConfigDocument, TheDefaultsAreWrittenAsTheFileFormatSays) {
  EXPECT_EQ(ConfigDocumentText(CoreServerConfig{}), kDefaultConfigDocument);
  EXPECT_EQ(ParseConfigDocument(std::string(kDefaultConfigDocument)), CoreServerConfig{});
}

TEST(ConfigDocument, EveryValueSurvivesAWriteAndARead) {
  CoreServerConfig config;
  config.multiplayer.serverName = "Ünïcödé server";
  config.multiplayer.gamePort = 65535;
  config.lighting.cyclePackFilenames = {"a.json", "b.json"};
  config.world.gameSpeed = 0.25f;
  config.world.enableRaceCollisions = false;
  config.auth.remote.apiToken = "t";
  config.verification.restrictionConfigs = {"r"};
  config.career.port = 1;
  const std::string text = ConfigDocumentText(config);
  EXPECT_NE(text.find("\"serverName\": \"Ünïcödé server\""), std::string::npos)
      << "written as it is, unescaped";
  EXPECT_EQ(ParseConfigDocument(text), config);
}

TEST(ConfigDocument, ValueConversionsTable) {
  struct Case {
    std::string name;
    std::function<void(json&)> change;
    std::function<bool(const CoreServerConfig&)> holds;
  };
  const std::vector<Case> cases = {
      {"a fraction is cut toward zero", [](json& d) { d["multiplayer"]["gamePort"] = 1551.9; },
       [](const CoreServerConfig& c) { return c.multiplayer.gamePort == 1551; }},
      {"true counts as 1", [](json& d) { d["sync"]["syncPacketsPerSecond"] = true; },
       [](const CoreServerConfig& c) { return c.sync.syncPacketsPerSecond == 1; }},
      {"null is an empty list", [](json& d) { d["lighting"]["cyclePackFilenames"] = nullptr; },
       [](const CoreServerConfig& c) { return c.lighting.cyclePackFilenames.empty(); }},
      {"a single string is a list of one",
       [](json& d) { d["verification"]["fingerprintStorages"] = "f.json"; },
       [](const CoreServerConfig& c) {
         return c.verification.fingerprintStorages == std::vector<std::string>{"f.json"};
       }},
      {"keys in any order, extra keys ignored",
       [](json& d) {
         d["world"]["snowEnabled"] = true;
         d["extraSection"] = json::object();
       },
       [](const CoreServerConfig& c) { return c == CoreServerConfig{}; }},
      {"the fields are read by name, not position",
       [](json& d) {
         d["world"]["enableRaceCollisions"] = false;
         d["world"]["gameSpeed"] = 2;
       },
       [](const CoreServerConfig& c) {
         return !c.world.enableRaceCollisions && c.world.enableFreeroamCollisions &&
                c.world.gameSpeed == 2.0f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.holds(ParseConfigDocument(DefaultsWith(c.change))));
  }
}

// Values a thread divides by, sleeps on or binds to: the first refused and the last accepted
// value at each end of the range.
TEST(ConfigDocument, RefusedValuesTable) {
  struct Case {
    std::vector<std::string> key;  // section, then the key (nested under "auth")
    std::vector<json> refused;
    std::vector<json> accepted;
    std::string range;
  };
  const std::vector<Case> cases = {
      {{"multiplayer", "gamePort"}, {0, 70000, 65536, -1, 0.5}, {1, 65535, 1.9}, "between 1 and 65535"},
      {{"webapi", "apiPort"}, {0, 65536}, {1, 65535}, "between 1 and 65535"},
      {{"auth", "remote", "apiPort"}, {0, 65536, 4294967297}, {1, 65535}, "between 1 and 65535"},
      {{"telemetry", "port"}, {0, 65536}, {1, 65535}, "between 1 and 65535"},
      {{"roles", "apiPort"}, {0, 65536}, {1, 65535}, "between 1 and 65535"},
      {{"watchdog", "port"}, {0, 65536}, {1, 65535}, "between 1 and 65535"},
      {{"career", "port"}, {0, -5, 65536}, {1, 65535}, "between 1 and 65535"},
      {{"sync", "syncPacketsPerSecond"}, {0, -1, 1001, false}, {1, 1000, true}, "between 1 and 1000"},
      {{"lighting", "timePacketsPerSecond"}, {0, 1001}, {1, 1000}, "between 1 and 1000"},
      {{"lighting", "dayLengthSeconds"}, {0, -1440}, {1, 2147483647}, "at least 1"},
      {{"announcements", "gameAnnouncementIntervalSeconds"}, {0, 0.9}, {1}, "at least 1"},
      {{"purgatory", "timeoutSeconds"}, {0, -5, 4294967296}, {1, 5}, "at least 1"},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& part : c.key) name += (name.empty() ? "" : ".") + part;
    auto with = [&](const json& value) {
      return DefaultsWith([&](json& d) {
        json* node = &d;
        for (const std::string& part : c.key) node = &(*node)[part];
        *node = value;
      });
    };
    for (const json& value : c.refused) {
      SCOPED_TRACE(name + " = " + value.dump());
      try {
        ParseConfigDocument(with(value));
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), "key '" + name + "' must be " + c.range + ", not " + value.dump());
      }
    }
    for (const json& value : c.accepted) {
      SCOPED_TRACE(name + " = " + value.dump());
      EXPECT_NO_THROW(ParseConfigDocument(with(value)));
    }
  }
}

// Where a backend service is: a host and nothing more. A value that holds more (a URL, a key in a
// path or query, credentials) is refused by a line that says what it holds without repeating any
// of it, and where credentials and the port go instead.
TEST(ConfigDocument, EveryHostSettingRefusesMoreThanAHostSayingWhatItHoldsWithoutRepeatingIt) {
  struct Setting {
    std::vector<std::string> key;
    std::string credentials;  // what the line says of credentials
    std::string port;         // and of a port
  };
  const std::vector<Setting> settings = {
      {{"auth", "remote", "apiUrl"},
       "credentials go in auth.remote.apiToken, sent as the Authorization header",
       "the port goes in auth.remote.apiPort"},
      {{"roles", "apiUrl"},
       "credentials go in roles.apiToken, sent as the Authorization header",
       "the port goes in roles.apiPort"},
      {{"career", "hostname"},
       "credentials go in career.apiToken, sent as the Authorization header",
       "the port goes in career.port"},
      {{"telemetry", "hostname"},
       "the telemetry host takes no credentials",
       "the port goes in telemetry.port"},
      {{"watchdog", "hostname"},
       "the keep-alive's credentials go in watchdog.id and watchdog.secret",
       "the port goes in watchdog.port"},
  };
  struct Refused {
    std::string value;
    std::string holds;
    // Which advice follows: where credentials go, where the port goes, how IPv6 is written.
    bool credentials;
    bool port;
    bool brackets;
  };
  // Every refused value holds this word outside its host: the line must never show it.
  const std::string secret = "s3cret";
  const std::vector<Refused> refused = {
      {"127.0.0.1/api?key=s3cret", "a path and a query", false, false, false},
      {"127.0.0.1/s3cret", "a path", false, false, false},
      {"127.0.0.1?s3cret", "a query", false, false, false},
      {"127.0.0.1#s3cret", "a fragment", false, false, false},
      {"http://127.0.0.1/s3cret", "a scheme and a path", false, false, false},
      {"svcuser:s3cret@127.0.0.1", "credentials", true, false, false},
      {"s3cret@accounts.example", "credentials", true, false, false},
      {"https://svcuser:s3cret@accounts.example:8443/auth?key=s3cret#s3cret",
       "a scheme, credentials, a port, a path, a query and a fragment", true, true, false},
      {"127.0.0.1:26200", "a port", false, true, false},
      {"[::1]", "brackets", false, false, true},
      {"[::1]:26200", "brackets and a port", false, true, true},
      {"accounts.example s3cret", "blanks or control characters", false, false, false},
      {"accounts.example\ts3cret", "blanks or control characters", false, false, false},
      {"accounts.example\ns3cret", "blanks or control characters", false, false, false},
      {"s3cret;accounts.example", "characters no host name has", false, false, false},
      {"accounts.%73%33cret.example", "characters no host name has", false, false, false},
      {"s3cret..example", "dots out of place", false, false, false},
      {".s3cret.example", "dots out of place", false, false, false},
  };
  const std::vector<std::string> accepted = {
      "",  // no service there: it is never called
      "localhost", "127.0.0.1", "accounts.example", "accounts.example.", "my_backend-2", "ACCOUNTS.Example",
      "::1",       "fd00::5",   "fe80::1%lo",       "::ffff:127.0.0.1",
  };
  for (const Setting& setting : settings) {
    std::string name;
    for (const std::string& part : setting.key) name += (name.empty() ? "" : ".") + part;
    auto with = [&](const std::string& value) {
      return DefaultsWith([&](json& d) {
        json* node = &d;
        for (const std::string& part : setting.key) node = &(*node)[part];
        *node = value;
      });
    };
    for (const Refused& c : refused) {
      SCOPED_TRACE(name + " = " + json(c.value).dump());
      try {
        ParseConfigDocument(with(c.value));
        ADD_FAILURE() << "accepted";
      } catch (const std::runtime_error& e) {
        const std::string line = e.what();
        EXPECT_EQ(line, "key '" + name +
                            "' must hold a host name or address alone, such as accounts.example or "
                            "10.0.0.5; its value, not repeated here, holds " +
                            c.holds + (c.credentials ? "; " + setting.credentials : "") +
                            (c.port ? "; " + setting.port : "") +
                            (c.brackets ? "; an IPv6 address is written without them" : ""));
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
      }
    }
    for (const std::string& value : accepted) {
      SCOPED_TRACE(name + " = " + json(value).dump());
      CoreServerConfig config;
      EXPECT_NO_THROW(config = ParseConfigDocument(with(value)));
    }
  }
}

// A file written before the coin page and the greeting's link settings existed still starts the
// server, with those settings empty.
TEST(ConfigDocument, AFileWithoutALaterKeyReadsItsDefault) {
  CoreServerConfig config;
  config.career.enabled = true;
  config.career.apiToken = "kept";
  json document = json::parse(ConfigDocumentText(config));
  for (const char* key : {"coinPurchasePage", "communityPage", "supporterPage"}) {
    SCOPED_TRACE(key);
    json without = document;
    without["career"].erase(key);
    EXPECT_EQ(ParseConfigDocument(without.dump()), config);
  }
  document["career"].erase("coinPurchasePage");
  document["career"].erase("communityPage");
  document["career"].erase("supporterPage");
  const CoreServerConfig read = ParseConfigDocument(document.dump());
  EXPECT_EQ(read, config);
  EXPECT_EQ(read.career.coinPurchasePage, "");
  EXPECT_EQ(read.career.communityPage, "");
  EXPECT_EQ(read.career.supporterPage, "");
}

class ConfigFileTest : public ::testing::Test {
 protected:
  fs::path Path() const { return folder_.path() / "server.json"; }
  TempFolder folder_;
};

TEST_F(ConfigFileTest, AMissingOrEmptyFileIsWrittenFromTheDefaults) {
  CoreServerConfig defaults;
  defaults.multiplayer.serverName = "given defaults";
  for (const bool exists : {false, true}) {
    SCOPED_TRACE(exists ? "empty file" : "no file");
    fs::remove(Path());
    if (exists) WriteFile(Path(), "");
    ConfigFile file(Path().string(), defaults);
    EXPECT_EQ(file.Config(), defaults);
    EXPECT_EQ(ReadFile(Path()), ConfigDocumentText(defaults));
  }
}

TEST_F(ConfigFileTest, UnknownKeysAreNamedAndKeptAtTheNextSave) {
  const std::string content = DefaultsWith([](json& d) {
    d["world"]["snowEnabled"] = true;
    d["multiplayer"]["gamePortt"] = 1552;
    d["mySection"] = {{"a", 1}, {"b", {1, 2}}};
  });
  WriteFile(Path(), content);
  {
    ConfigFile file(Path().string(), CoreServerConfig{});
    EXPECT_EQ(file.Config(), CoreServerConfig{});
    EXPECT_EQ(file.UnknownKeys(),
              (std::vector<std::string>{"multiplayer.gamePortt", "mySection", "world.snowEnabled"}));
    file.Config().multiplayer.rconEnabled = true;
    file.Save();
  }
  json expected = json::parse(content);
  expected["multiplayer"]["rconEnabled"] = true;
  EXPECT_EQ(ReadFile(Path()), expected.dump(4));
}

TEST_F(ConfigFileTest, AFileOfKnownKeysHasNoUnknownKeys) {
  WriteFile(Path(), std::string(kDefaultConfigDocument));
  ConfigFile file(Path().string(), CoreServerConfig{});
  EXPECT_TRUE(file.UnknownKeys().empty());
}

// The owner edits the file while the server runs; the edit must outlive the server's write-back,
// and the log must say what of the server's own changes the file now lacks, and only that: the
// routine of editing the file and then restarting leaves nothing to say.
TEST_F(ConfigFileTest, AFileEditedSinceTheLastReadOrWriteIsLeftAsItIs) {
  struct Case {
    std::string name;
    std::string before;  // the file when the object is made; empty: none
    std::function<void(CoreServerConfig&)> change;
    std::string warning;  // empty: no line at all
  };
  const std::string left = "[warning] vek::ConfigFile => " + Path().string() +
                           " was changed while the server ran; it is left as it is";
  const std::vector<Case> cases = {
      {"no change of its own", std::string(kDefaultConfigDocument), [](CoreServerConfig&) {}, ""},
      {"its own change, which the edit already holds", std::string(kDefaultConfigDocument),
       [](CoreServerConfig& c) { c.multiplayer.serverName = "the owner's edit"; }, ""},
      {"the RCON rule's change", DefaultsWith([](json& d) { d["multiplayer"]["rconEnabled"] = true; }),
       [](CoreServerConfig& c) { c.multiplayer.rconEnabled = false; },
       left + ", without what the server would have written: multiplayer.rconEnabled = false"},
      {"a file written from the defaults", "", [](CoreServerConfig& c) { c.world.copsEnabled = false; },
       left + ", without what the server would have written: world.copsEnabled = false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The owner changes one value of the file as the server found it.
    json edited = json::parse(c.before.empty() ? std::string(kDefaultConfigDocument) : c.before);
    edited["multiplayer"]["serverName"] = "the owner's edit";
    const std::string edit = edited.dump(4);
    fs::remove(Path());
    if (!c.before.empty()) WriteFile(Path(), c.before);
    test::LogCapture log;
    {
      ConfigFile file(Path().string(), CoreServerConfig{});
      file.SetLogger(log.Logger());
      c.change(file.Config());
      WriteFile(Path(), edit);
    }
    EXPECT_EQ(ReadFile(Path()), edit);
    if (c.warning.empty()) {
      EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
    } else {
      EXPECT_EQ(log.Lines().size(), 1u) << ::testing::PrintToString(log.Lines());
      EXPECT_TRUE(log.Contains(c.warning)) << ::testing::PrintToString(log.Lines());
    }
  }
}

TEST_F(ConfigFileTest, AFileWrittenByTheServerItselfIsWrittenAgain) {
  WriteFile(Path(), DefaultsWith([](json& d) { d["multiplayer"]["rconEnabled"] = true; }));
  test::LogCapture log;
  {
    ConfigFile file(Path().string(), CoreServerConfig{});
    file.SetLogger(log.Logger());
    file.Config().multiplayer.rconEnabled = false;
    file.Save();
    file.Config().multiplayer.serverName = "second save";
  }
  EXPECT_EQ(ParseConfigDocument(ReadFile(Path())).multiplayer.serverName, "second save");
  EXPECT_TRUE(log.Lines().empty()) << ::testing::PrintToString(log.Lines());
}

TEST_F(ConfigFileTest, ChangesAreWrittenBackWhenTheObjectGoesAway) {
  {
    ConfigFile file(Path().string(), CoreServerConfig{});
    file.Config().multiplayer.rconEnabled = true;
  }
  EXPECT_TRUE(ParseConfigDocument(ReadFile(Path())).multiplayer.rconEnabled);
}

TEST_F(ConfigFileTest, AFailedLoadLeavesTheFileAsItWas) {
  const std::string content = "{ \"multiplayer\": {} }\r\n";
  WriteFile(Path(), content);
  EXPECT_THROW(ConfigFile(Path().string(), CoreServerConfig{}), std::runtime_error);
  EXPECT_EQ(ReadFile(Path()), content);
}

TEST_F(ConfigFileTest, AFolderThatDoesNotExistIsNoError) {
  const fs::path path = folder_.path() / "missing" / "server.json";
  ConfigFile file(path.string(), CoreServerConfig{});
  file.Save();
  EXPECT_EQ(file.Config(), CoreServerConfig{});
  EXPECT_FALSE(fs::exists(path.parent_path()));
}

TEST_F(ConfigFileTest, SavingKeepsTheModeOfAnExistingFileAndWritesThroughALink) {
  WriteFile(Path(), std::string(kDefaultConfigDocument));
  fs::permissions(Path(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const fs::path link = folder_.path() / "link.json";
  fs::create_symlink(Path(), link);
  {
    ConfigFile file(link.string(), CoreServerConfig{});
    file.Config().multiplayer.serverName = "through the link";
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ParseConfigDocument(ReadFile(Path())).multiplayer.serverName, "through the link");
  EXPECT_EQ(Mode(Path()), 0640u);
}

// Only a file that is not there means a first start; one that is there but cannot be read stops
// the start, and stays as it was.
TEST_F(ConfigFileTest, AFileThatIsThereButCannotBeReadIsAnError) {
  struct Case {
    std::string name;
    std::function<void()> lay;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a folder", [&] { fs::create_directory(Path()); }, "Is a directory"},
      {"a broken link", [&] { fs::create_symlink(folder_.path() / "gone.json", Path()); },
       "No such file or directory"},
      {"a path through a file", [&] { WriteFile(folder_.path() / "plain", "x"); }, "Not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path());
    fs::remove(folder_.path() / "plain");
    c.lay();
    const std::string path =
        c.name == "a path through a file" ? (folder_.path() / "plain" / "s.json").string() : Path().string();
    try {
      ConfigFile file(path, CoreServerConfig{});
      ADD_FAILURE() << "read as a first start";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "vek::ConfigFile.ctor => Can't read config file " + path + ": '" + c.reason + "'");
    }
    EXPECT_FALSE(fs::exists(folder_.path() / "gone.json")) << "nothing written in its place";
  }
}

// Written back by a start as the superuser, the file must stay the service user's.
TEST_F(ConfigFileTest, AWriteBackKeepsTheFilesOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file to another user";
  constexpr uid_t kOtherUser = 65534;
  constexpr gid_t kOtherGroup = 65533;
  WriteFile(Path(), std::string(kDefaultConfigDocument));
  ASSERT_EQ(::chown(Path().c_str(), kOtherUser, kOtherGroup), 0);
  fs::permissions(Path(), fs::perms(0640));
  {
    ConfigFile file(Path().string(), CoreServerConfig{});
    file.Config().multiplayer.serverName = "written back";
  }
  EXPECT_EQ(ParseConfigDocument(ReadFile(Path())).multiplayer.serverName, "written back");
  struct stat info {};
  ASSERT_EQ(::stat(Path().c_str(), &info), 0);
  EXPECT_EQ(info.st_uid, kOtherUser);
  EXPECT_EQ(info.st_gid, kOtherGroup);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
}

TEST(AtomicFile, ReplacesWholeAndLeavesNothingBeside) {
  TempFolder folder;
  const fs::path path = folder.path() / "f.json";
  ASSERT_TRUE(ReplaceFileAtomically(path.string(), "first"));
  EXPECT_EQ(Mode(path), 0600u) << "a new file is its owner's only";
  ASSERT_TRUE(ReplaceFileAtomically(path.string(), "second, longer"));
  EXPECT_EQ(ReadFile(path), "second, longer");
  EXPECT_EQ(Entries(folder.path()), std::vector<fs::path>{"f.json"});
}

TEST(AtomicFile, AFailedSaveChangesNothing) {
  TempFolder folder;
  // A folder where the file should be: opening it for writing fails, so nothing is replaced.
  const fs::path path = folder.path() / "taken";
  fs::create_directory(path);
  EXPECT_FALSE(ReplaceFileAtomically(path.string(), "x"));
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_EQ(Entries(folder.path()), std::vector<fs::path>{"taken"});

  if (::geteuid() != 0) {  // the superuser may write anything
    const fs::path readOnly = folder.path() / "read-only.json";
    WriteFile(readOnly, "kept");
    fs::permissions(readOnly, fs::perms::owner_read);
    EXPECT_FALSE(ReplaceFileAtomically(readOnly.string(), "x"));
    EXPECT_EQ(ReadFile(readOnly), "kept");
  }
}

}  // namespace config_file_test
}  // namespace
}  // namespace vek::startup_test

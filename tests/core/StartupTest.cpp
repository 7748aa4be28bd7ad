// Starting the real server binary: options, configuration file, log file, RCON and
// authentication rules, each run in a fresh folder.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/DefaultConfigDocument.h"
#include "support/CountingListener.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {
namespace {
namespace startup_test {

using nlohmann::json;

const std::string kConfig = "core-server.json";
const std::string kLog = "core-server.log";

std::string CaughtLine(const std::string& message) {
  return "[error] VEK Server caught excepton: '" + message + "'";
}

std::string ParseFrame(const std::string& inner) {
  return "vek::ConfigFile.ctor => Can't parse config file ./core-server.json: '" + inner + "'";
}

std::string FieldText(const std::string& key, const std::string& inner) {
  return "vyjson::json_serializer.read_object: field '" + key + "' caught exception - " + inner;
}

// The default document with one change, written the way the server writes it.
std::string DefaultsWith(const std::function<void(json&)>& change) {
  json document = json::parse(kDefaultConfigDocument);
  change(document);
  return document.dump(4);
}

// No versioning service, whatever the environment of the tests names.
Launch WithArgs(const std::vector<std::string>& args) {
  Launch launch;
  launch.args = args;
  return launch;
}

Launch WithFileSizeLimit(rlim_t bytes) {
  Launch launch;
  launch.fileSizeLimit = bytes;
  return launch;
}

class Startup : public ::testing::Test {
 protected:
  Startup() : run_(root_.path() / "run") { fs::create_directory(run_); }

  fs::path File(const std::string& name) const { return run_ / name; }
  std::string Log() const { return ReadFile(File(kLog)); }

  TempFolder root_;
  fs::path run_;
};

TEST_F(Startup, WithoutAFileWritesTheDefaultsAndAppendsToItsLog) {
  const Outcome first = RunServer(run_);
  ASSERT_TRUE(first.started) << first.console;

  const std::string written = ReadFile(File(kConfig));
  EXPECT_EQ(written, kDefaultConfigDocument);
  EXPECT_EQ(json::parse(written), json::parse(kDefaultConfigDocument));
  struct stat info {};
  ASSERT_EQ(::stat(File(kConfig).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u) << "the file holds passwords and tokens";

  EXPECT_EQ(Count(Log(), "[A VEK Server] [info] Initializing..."), 1u) << Log();
  EXPECT_EQ(Count(Log(), "[A VEK Server] [info] Using GPAuth with method 'local'"), 1u) << Log();
  EXPECT_NE(first.console.find("Initializing..."), std::string::npos) << "the console shows the log too";

  const Outcome second = RunServer(run_);
  ASSERT_TRUE(second.started) << second.console;
  EXPECT_EQ(Count(Log(), "Initializing..."), 2u) << "the log is appended to, not replaced";
  EXPECT_EQ(ReadFile(File(kConfig)), kDefaultConfigDocument);
}

TEST_F(Startup, CommandLineTable) {
  struct Case {
    std::vector<std::string> args;
    std::string error;  // empty: the server starts
    std::string config = kConfig;
    std::string log = kLog;
  };
  const std::vector<Case> cases = {
      {{"--bogus"}, "unrecognised option '--bogus'"},
      // Said before the log file opens, yet through the server's own log, which escapes it.
      {{"--bo\x1b[2Jgus"}, "unrecognised option '--bo\\x1b[2Jgus'"},
      {{"--config-path"}, "the required argument for option '--config-path' is missing"},
      {{"--log-path", "a.log", "--log-path", "b.log"},
       "option '--log-path' cannot be specified more than once"},
      {{"--config-path=x.json", "--log-path=x.log"}, "", "x.json", "x.log"},
      {{"--config-path", "y.json", "--log-path", "y.log"}, "", "y.json", "y.log"},
      {{"--config-path", "z.json"}, "", "z.json", kLog},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    fs::remove_all(run_);
    fs::create_directory(run_);
    Launch launch = WithArgs(c.args);
    // A refused option stops the server before it looks for its races.
    launch.raceFolder = c.error.empty();
    const Outcome outcome = RunServer(run_, launch);
    ASSERT_TRUE(outcome.exited || outcome.started);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.started) << outcome.console;
      EXPECT_EQ(ReadFile(File(c.config)), kDefaultConfigDocument);
      EXPECT_NE(ReadFile(File(c.log)).find("Initializing..."), std::string::npos);
      for (const std::string& name : {kConfig, kLog}) {
        if (name != c.config && name != c.log) {
          EXPECT_FALSE(fs::exists(File(name))) << name;
        }
      }
    } else {
      EXPECT_EQ(outcome.exitCode, 255);
      EXPECT_NE(outcome.console.find(CaughtLine(c.error)), std::string::npos) << outcome.console;
      EXPECT_TRUE(fs::is_empty(run_)) << "nothing is written before the options are understood";
    }
  }
}

TEST_F(Startup, ConfigurationFileTable) {
  struct Case {
    std::string name;
    std::string content;
    std::string error;  // empty: the server starts
  };
  const std::string parse101 = "[json.exception.parse_error.101] parse error at line ";
  const std::vector<Case> cases = {
      {"zero bytes", "", ""},
      {"a lone line break", "\n",
       ParseFrame(
           parse101 +
           "2, column 1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a "
           "literal")},
      {"bad JSON", "{\"multiplayer\": }",
       ParseFrame(parse101 +
                  "1, column 17: syntax error while parsing value - unexpected '}'; expected '[', '{', "
                  "or a literal")},
      {"gamePort missing", DefaultsWith([](json& d) { d["multiplayer"].erase("gamePort"); }),
       ParseFrame(
           FieldText("multiplayer",
                     FieldText("gamePort", "[json.exception.out_of_range.403] key 'gamePort' not found")))},
      {"a top-level array", "[]",
       ParseFrame(FieldText("multiplayer", "[json.exception.type_error.304] cannot use at() with array"))},
      {"copsEnabled given 1", DefaultsWith([](json& d) { d["world"]["copsEnabled"] = 1; }),
       ParseFrame(FieldText(
           "world",
           FieldText("copsEnabled", "[json.exception.type_error.302] type must be boolean, but is number")))},
      {"syncPacketsPerSecond given true",
       DefaultsWith([](json& d) { d["sync"]["syncPacketsPerSecond"] = true; }), ""},
      {"gamePort 70000", DefaultsWith([](json& d) { d["multiplayer"]["gamePort"] = 70000; }),
       ParseFrame("key 'multiplayer.gamePort' must be between 1 and 65535, not 70000")},
      {"timeoutSeconds 0", DefaultsWith([](json& d) { d["purgatory"]["timeoutSeconds"] = 0; }),
       ParseFrame("key 'purgatory.timeoutSeconds' must be at least 1, not 0")},
      {"an extra key", DefaultsWith([](json& d) { d["world"]["snowEnabled"] = true; }), ""},
      {"an empty server name", DefaultsWith([](json& d) { d["multiplayer"]["serverName"] = ""; }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run_);
    fs::create_directory(run_);
    WriteFile(File(kConfig), c.content);
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited || outcome.started);
    if (c.error.empty()) {
      EXPECT_TRUE(outcome.started) << outcome.console;
      EXPECT_NE(Log().find("Initializing..."), std::string::npos);
      if (c.content.empty()) {
        EXPECT_EQ(ReadFile(File(kConfig)), kDefaultConfigDocument) << "an empty file is a missing one";
      }
    } else {
      EXPECT_EQ(outcome.exitCode, 255);
      EXPECT_NE(outcome.console.find(CaughtLine(c.error)), std::string::npos) << outcome.console;
      EXPECT_EQ(ReadFile(File(kConfig)), c.content) << "a file that fails to load is left as it was";
      EXPECT_NE(Log().find(CaughtLine(c.error)), std::string::npos)
          << "the log file says why, too: " << Log();
    }
  }
}

TEST_F(Startup, RconWithTheDefaultPasswordIsSwitchedOffInTheFile) {
  struct Case {
    bool enabled;
    std::string password;
    bool refused;
  };
  const std::string warning =
      "[warning] Please change the RCON password in your server config! RCON login disabled.";
  for (const Case& c :
       {Case{true, "tulipfox", true}, Case{true, "another one", false}, Case{false, "tulipfox", false}}) {
    SCOPED_TRACE(c.password + (c.enabled ? " enabled" : " disabled"));
    fs::remove_all(run_);
    fs::create_directory(run_);
    const std::string content = DefaultsWith([&](json& d) {
      d["multiplayer"]["rconEnabled"] = c.enabled;
      d["multiplayer"]["rconPassword"] = c.password;
      d["multiplayer"]["serverDescription"] = "kept as loaded";
    });
    WriteFile(File(kConfig), content);
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.started) << outcome.console;
    EXPECT_EQ(Count(Log(), warning), c.refused ? 1u : 0u) << Log();
    json expected = json::parse(content);
    if (c.refused) expected["multiplayer"]["rconEnabled"] = false;
    EXPECT_EQ(ReadFile(File(kConfig)), expected.dump(4));
  }
}

TEST_F(Startup, AuthenticationBackendTable) {
  struct Case {
    bool enabled;
    std::string method;
    std::string token;
    std::string line;  // empty: no backend line
    bool tokenWarning;
    bool methodError = false;
  };
  const std::vector<Case> cases = {
      {false, "local", "tulipfox", "", false},
      {true, "local", "tulipfox", "Using GPAuth with method 'local'", false},
      {true, "Local", "tulipfox", "", false, true},
      {true, "locale", "tulipfox", "", false, true},
      {false, "locale", "tulipfox", "", false},
      {true, "remote", "tulipfox", "Using GPAuth with method 'remote'", true},
      {true, "remote", "a token of our own", "Using GPAuth with method 'remote'", false},
      {false, "remote", "tulipfox", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + (c.enabled ? " enabled, token " : " disabled, token ") + c.token);
    fs::remove_all(run_);
    fs::create_directory(run_);
    WriteFile(File(kConfig), DefaultsWith([&](json& d) {
                d["auth"]["enabled"] = c.enabled;
                d["auth"]["method"] = c.method;
                d["auth"]["remote"]["apiToken"] = c.token;
              }));
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.started) << outcome.console;
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Using GPAuth"), c.line.empty() ? 0u : 1u) << log;
    if (!c.line.empty()) {
      EXPECT_EQ(Count(log, "[info] " + c.line), 1u) << log;
    }
    EXPECT_EQ(Count(log, "[warning] auth.remote.apiToken"), c.tokenWarning ? 1u : 0u) << log;
    const std::string methodError =
        "[error] auth.method is '" + c.method +
        "', but only 'local' or 'remote' are accepted: no authentication backend is "
        "used, so every sign-in fails";
    EXPECT_EQ(Count(log, methodError), c.methodError ? 1u : 0u) << log;
    EXPECT_EQ(Count(log, "auth.method is"), c.methodError ? 1u : 0u) << log;
  }
}

// A backend's address that is more than a host (a URL, a key in its path or query, credentials)
// stops the start, naming the setting and what it must hold, and none of the rest of it reaches the
// console or the log.
TEST_F(Startup, AHostSettingThatHoldsMoreThanAHostStopsTheStartWithoutShowingIt) {
  struct Case {
    std::vector<std::string> key;
    std::string value;
    std::string secret;  // empty: the server starts
    std::string line;
  };
  const std::string host_alone =
      "' must hold a host name or address alone, such as accounts.example or 10.0.0.5; its value, not "
      "repeated here, holds ";
  const std::vector<Case> cases = {
      {{"auth", "remote", "apiUrl"},
       "127.0.0.1/api?key=SECRET",
       "SECRET",
       "key 'auth.remote.apiUrl" + host_alone + "a path and a query"},
      {{"auth", "remote", "apiUrl"},
       "127.0.0.1/SECRET",
       "SECRET",
       "key 'auth.remote.apiUrl" + host_alone + "a path"},
      {{"auth", "remote", "apiUrl"},
       "http://127.0.0.1",
       "http://",
       "key 'auth.remote.apiUrl" + host_alone + "a scheme"},
      {{"auth", "remote", "apiUrl"},
       "svcuser:svcpass@127.0.0.1",
       "svcpass",
       "key 'auth.remote.apiUrl" + host_alone +
           "credentials; credentials go in auth.remote.apiToken, sent as the Authorization header"},
      {{"roles", "apiUrl"},
       "127.0.0.1/roles?token=SECRET",
       "SECRET",
       "key 'roles.apiUrl" + host_alone + "a path and a query"},
      {{"auth", "remote", "apiUrl"}, "accounts.example", "", ""},
      {{"auth", "remote", "apiUrl"}, "::1", "", ""},
      {{"telemetry", "hostname"}, "127.0.0.1", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    fs::remove_all(run_);
    fs::create_directory(run_);
    const std::string content = DefaultsWith([&](json& d) {
      d["auth"]["method"] = "remote";
      json* node = &d;
      for (const std::string& part : c.key) node = &(*node)[part];
      *node = c.value;
    });
    WriteFile(File(kConfig), content);
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited || outcome.started);
    if (c.secret.empty()) {
      EXPECT_TRUE(outcome.started) << outcome.console;
      continue;
    }
    EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
    EXPECT_NE(outcome.console.find(CaughtLine(ParseFrame(c.line))), std::string::npos) << outcome.console;
    EXPECT_NE(Log().find(CaughtLine(ParseFrame(c.line))), std::string::npos) << Log();
    EXPECT_EQ(outcome.console.find(c.secret), std::string::npos) << outcome.console;
    EXPECT_EQ(Log().find(c.secret), std::string::npos) << Log();
    EXPECT_EQ(ReadFile(File(kConfig)), content) << "a refused file is left as it is";
  }
}

// A host the configuration cannot do without (remote sign-in, the career) that is empty stops the
// start with what to write, before anything is sent: an empty name would otherwise reach this
// machine, with every player's name and password and the service's token.
TEST_F(Startup, AnEmptyHostTheConfigurationNeedsStopsTheStartSayingWhatToWrite) {
  struct Case {
    std::string name;
    std::function<void(json&, std::uint16_t port)> change;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"remote sign-in",
       [](json& d, std::uint16_t port) {
         d["auth"]["method"] = "remote";
         d["auth"]["remote"] = {{"apiUrl", ""}, {"apiPort", port}, {"apiToken", "S3CRET"}};
       },
       "key 'auth.remote.apiUrl' is empty, but auth.method 'remote' calls that service: write its host name or "
       "address there, such as accounts.example or 10.0.0.5, or set auth.method to 'local'"},
      {"the career",
       [](json& d, std::uint16_t port) {
         d["career"]["enabled"] = true;
         d["career"]["hostname"] = "";
         d["career"]["port"] = port;
       },
       "key 'career.hostname' is empty, but career.enabled true calls that service: write its host name or "
       "address there, such as accounts.example or 10.0.0.5, or set career.enabled to false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(run_);
    fs::create_directory(run_);
    const test::CountingListener service;
    const std::string content = DefaultsWith([&](json& d) { c.change(d, service.Port()); });
    WriteFile(File(kConfig), content);
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
    EXPECT_NE(outcome.console.find(CaughtLine(ParseFrame(c.line))), std::string::npos) << outcome.console;
    EXPECT_NE(Log().find(CaughtLine(ParseFrame(c.line))), std::string::npos) << Log();
    EXPECT_EQ(service.Connections(), 0);
    EXPECT_EQ(ReadFile(File(kConfig)), content) << "a refused file is left as it is";
  }
}

// Both environment addresses are checked at the start by one rule: anything but
// http://host[:port][/] stops it, naming the variable and what its value holds, and no part of
// the value reaches the console or the log.
TEST_F(Startup, AnEnvironmentAddressThatHoldsMoreStopsTheStartWithoutShowingIt) {
  struct Case {
    std::string value;
    std::string holds;
  };
  const std::vector<Case> cases = {
      {"http://user:S3CRET@127.0.0.1:24699", "credentials"},
      {"http://127.0.0.1:24699/?key=S3CRET", "a query"},
      {"http://127.0.0.1:24699/S3CRET", "a path"},
      {"https://127.0.0.1:24699/S3CRET", "a scheme other than http:// and a path"},
      {"http://S3CRET.example:70000", "a port that is not 1 to 65535"},
  };
  for (const char* variable : {"VEK_RESTRICTIONS_URL", "VEK_VERSIONING_URL"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(variable) + " = " + c.value);
      fs::remove_all(run_);
      fs::create_directory(run_);
      Launch launch;
      launch.env["VEK_RESTRICTIONS_URL"] = std::nullopt;
      launch.env[variable] = c.value;
      const Outcome outcome = RunServer(run_, launch);
      ASSERT_TRUE(outcome.exited) << outcome.console;
      EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
      const std::string line = CaughtLine(
          std::string(variable) +
          " must hold an address http://host[:port] alone, such as http://10.0.0.5:8080; its value, not "
          "repeated here, holds " +
          c.holds);
      EXPECT_NE(outcome.console.find(line), std::string::npos) << outcome.console;
      EXPECT_NE(Log().find(line), std::string::npos) << Log();
      EXPECT_EQ(outcome.console.find("S3CRET"), std::string::npos) << outcome.console;
      EXPECT_EQ(Log().find("S3CRET"), std::string::npos) << Log();
    }
  }
}

// An unspecified address is no service's: the system would connect it to this machine, where
// whatever listens at the port would be sent every player's password and the service's token.
// The start stops naming the setting, and nothing on this machine is called.
TEST_F(Startup, AnUnspecifiedServiceAddressStopsTheStartCallingNothing) {
  for (const std::string value : {"0.0.0.0", "::", "::ffff:0.0.0.0"}) {
    SCOPED_TRACE(value);
    fs::remove_all(run_);
    fs::create_directory(run_);
    const test::CountingListener here;
    const std::string content = DefaultsWith([&](json& d) {
      d["auth"]["method"] = "remote";
      d["auth"]["remote"] = {{"apiUrl", value}, {"apiPort", here.Port()}, {"apiToken", "S3CRET"}};
    });
    WriteFile(File(kConfig), content);
    const Outcome outcome = RunServer(run_);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 255) << outcome.console;
    const std::string line = CaughtLine(ParseFrame(
        "key 'auth.remote.apiUrl' must hold a host name or address alone, such as accounts.example or 10.0.0.5; "
        "its value, not repeated here, holds an unspecified address (0.0.0.0 or ::), which names no machine to "
        "call"));
    EXPECT_NE(outcome.console.find(line), std::string::npos) << outcome.console;
    EXPECT_NE(Log().find(line), std::string::npos) << Log();
    EXPECT_EQ(here.Connections(), 0);
    EXPECT_EQ(ReadFile(File(kConfig)), content) << "a refused file is left as it is";
  }
}

TEST_F(Startup, HelpPrintsTheOptionsAndExitsWithZero) {
  for (const std::string& option : {"--help", "--he", "-h"}) {
    SCOPED_TRACE(option);
    Launch launch = WithArgs({option});
    launch.raceFolder = false;
    const Outcome outcome = RunServer(run_, launch);
    ASSERT_TRUE(outcome.exited) << outcome.console;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
    for (const std::string& text :
         {"usage: vek-server", "VEK Server options", "--config-path", "The CoreServer config path",
          "--log-path", "The CoreServer log path", "--help"}) {
      EXPECT_NE(outcome.console.find(text), std::string::npos) << text << " in " << outcome.console;
    }
    EXPECT_TRUE(fs::is_empty(run_)) << "asking for help writes nothing";
  }
}

TEST_F(Startup, UnknownKeysAreWarnedAboutAtStartAndKeptInTheFile) {
  // The RCON rule makes the server write the file during its start.
  const std::string content = DefaultsWith([](json& d) {
    d["multiplayer"]["gamePortt"] = 1552;
    d["multiplayer"]["rconEnabled"] = true;
    d["mySection"] = {{"anything", {1, 2}}};
  });
  WriteFile(File(kConfig), content);
  const Outcome outcome = RunServer(run_);
  ASSERT_TRUE(outcome.started) << outcome.console;
  const std::string log = Log();
  for (const std::string& key : {"multiplayer.gamePortt", "mySection"}) {
    EXPECT_EQ(Count(log, "[warning] Unknown key '" + key +
                             "' in ./core-server.json; it is kept in the file but has no effect"),
              1u)
        << log;
  }
  EXPECT_EQ(Count(log, "Unknown key"), 2u) << log;
  json expected = json::parse(content);
  expected["multiplayer"]["rconEnabled"] = false;
  EXPECT_EQ(ReadFile(File(kConfig)), expected.dump(4));
}

// Lines of the log at warning level or above.
std::vector<std::string> WarningsAndErrors(const std::string& log) {
  std::vector<std::string> found;
  std::size_t start = 0;
  while (start < log.size()) {
    std::size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    for (const char* level : {"] [warning] ", "] [error] ", "] [critical] "}) {
      if (line.find(level) != std::string::npos) {
        found.push_back(line);
        break;
      }
    }
    start = end + 1;
  }
  return found;
}

// What the README promises an owner of a first start: exactly these two lines, both expected.
TEST_F(Startup, AFirstStartWarnsOnlyOfTheTuningPricesAndTheTimeCycle) {
  // As scripts/run lays out a fresh folder: the races folder and the shipped gamemode definitions.
  fs::create_directory(File("gamemodes"));
  fs::copy_file(VEK_SHIPPED_GAMEMODES, File("gamemodes") / "default.json");
  // The default file but for its ports, so that tests beside this one cannot take them.
  const auto server = StartServing(run_, DefaultDocumentOnFreePorts());
  const std::vector<std::string> lines = WarningsAndErrors(Log());
  EXPECT_EQ(lines.size(), 2u) << Log();
  const auto count = [&](const std::string& text) {
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("[error] vek::OnlineCareerService => Failed to load TieringTuningPrices at path "
                  "'./default-tuning-prices.json': Tuning tiered prices file not found"),
            1)
      << Log();
  EXPECT_EQ(
      count("[warning] vek::TimesyncSystem.ctor => Invalid startup timecycle '' in TS config. Time sync "
            "will NOT start."),
      1)
      << Log();
}

// Started from the wrong folder (the project's instead of run/): the owner learns which setting
// named which folder and what to do, and the folder is not littered with databases.
TEST_F(Startup, WithoutItsRaceFolderTheServerStopsNamingTheSettingAndTheFix) {
  Launch launch;
  launch.raceFolder = false;
  const Outcome outcome = RunServer(run_, launch);
  ASSERT_FALSE(outcome.started) << outcome.console;
  EXPECT_TRUE(outcome.exited);
  EXPECT_NE(outcome.exitCode, 0);
  const std::string message = "No race folder: racing.raceInfoSetPath is './races', and " +
                              (fs::canonical(run_) / "races").string() +
                              " is not a folder. Start the server from the folder that holds './races' "
                              "(scripts/run starts it in run/), or set racing.raceInfoSetPath to the folder "
                              "of the race files.";
  EXPECT_NE(outcome.console.find(CaughtLine(message)), std::string::npos) << outcome.console;
  EXPECT_NE(Log().find(CaughtLine(message)), std::string::npos) << Log();
  for (const auto& entry : fs::directory_iterator(run_)) {
    EXPECT_NE(entry.path().extension(), ".sqlite") << entry.path();
  }
}

mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// The accounts file holds password hashes, the bans and identity files address and hardware-id
// hashes: the server creates them for its owner only, and leaves an owner's choice alone.
TEST_F(Startup, TheDatabasesItCreatesAreItsOwnersOnly) {
  const std::vector<std::string> databases = {"core-gpauth-accounts.sqlite", "core-ban-data.sqlite",
                                              "core-identity-relationships.sqlite"};
  WriteFile(File(kConfig), DefaultDocumentOnFreePorts().dump(4));
  const Outcome fresh = RunServer(run_);
  ASSERT_TRUE(fresh.started) << fresh.console;
  for (const std::string& name : databases) EXPECT_EQ(ModeOf(File(name)), 0600u) << name;

  for (const std::string& name : databases) fs::permissions(File(name), fs::perms(0640));
  const Outcome again = RunServer(run_);
  ASSERT_TRUE(again.started) << again.console;
  for (const std::string& name : databases) EXPECT_EQ(ModeOf(File(name)), 0640u) << name;
}

const std::string kFolderLockFile = "vek-server.lock";

// A server killed outright leaves its lock file behind; the next start takes it over, and an
// orderly stop leaves no lock file.
TEST_F(Startup, ALockLeftByAServerThatIsGoneIsTakenOver) {
  WriteFile(File(kFolderLockFile), "4194304\n");
  const auto started = StartServing(run_, DefaultDocumentOnFreePorts());
  ServerProcess& server = *started;
  EXPECT_EQ(ReadFile(File(kFolderLockFile)), std::to_string(server.Pid()) + "\n");
  ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
  const Outcome outcome = server.Wait();
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_FALSE(fs::exists(File(kFolderLockFile)));
}

// The RCON rule makes the server save during start-up; a file size limit kills it in the middle
// of writing. The configuration file must still be the complete old one.
TEST_F(Startup, AKillDuringASaveLeavesTheOldFileWhole) {
  // The limit leaves room for the log and the databases written before the save.
  constexpr rlim_t kLimit = 64 * 1024;
  const std::string content = DefaultsWith([](json& d) {
    d["multiplayer"]["rconEnabled"] = true;
    d["multiplayer"]["serverDescription"] = std::string(2 * kLimit, 'x');
  });
  ASSERT_GT(content.size(), kLimit);
  WriteFile(File(kConfig), content);
  const Outcome outcome = RunServer(run_, WithFileSizeLimit(kLimit));
  ASSERT_FALSE(outcome.exited) << outcome.console;
  EXPECT_EQ(outcome.signal, SIGXFSZ);
  EXPECT_NE(Log().find("RCON login disabled."), std::string::npos) << "killed while saving, not before";
  EXPECT_EQ(ReadFile(File(kConfig)), content);
}

}  // namespace startup_test
}  // namespace
}  // namespace vek::startup_test

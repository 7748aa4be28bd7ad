// The configuration loader over any file content.
//
// The text is read the way the server reads its configuration file. A text the reader refuses
// must be refused with the JSON library's error, a record error around one or the range error
// naming a key; written to a file and loaded through vek::ConfigFile, it must be refused with the
// same reason inside the file's own error text (checked for a share of the refused texts). A text the reader
// accepts must survive what the server does with it on its way out: written as the file's text (every exit
// saves the file) and read again, it gives the same configuration and the same text, so a server that started
// once starts again.
//
// Accepted texts are not loaded through vek::ConfigFile: its destructor saves the file with a
// synchronised write, which would slow the run down a hundredfold and adds no parsing of its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include <fmt/format.h>

#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"
#include "support/FuzzSupport.h"
#include "wire/Vyjson.h"

namespace vek::fuzz {
namespace {

namespace fs = std::filesystem;
using server::CoreServerConfig;
using vyjson::json;

// The range check's refusals: "key '<section>.<key>' must be <range>, not <value>", and of two
// keys that may not hold one value, "key '<section>.<key>' must differ from <other key>, ..."; and
// the address check's, of a backend address that is more than a host.
bool IsRangeRefusal(const std::exception& e) {
  if (typeid(e) != typeid(std::runtime_error)) return false;
  const std::string_view what = e.what();
  return what.starts_with("key '") &&
         (what.find("' must be ") != std::string_view::npos ||
          what.find("' must differ from ") != std::string_view::npos ||
          what.find("' must hold a host name or address alone") != std::string_view::npos);
}

// The one file every input is written to, in a folder of its own made once per process.
class ScratchFile {
 public:
  ScratchFile() {
    // A memory-backed folder where there is one: a file written per input to a disk costs more
    // than the parse.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "vek-config-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) Fault("cannot make a scratch folder");
    folder_ = pattern;
    path_ = (folder_ / "core-server.json").string();
  }
  ~ScratchFile() {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::string& Write(std::string_view text) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) Fault("cannot write the scratch file");
    return path_;
  }

 private:
  fs::path folder_;
  std::string path_;
};

ScratchFile& Scratch() {
  static ScratchFile file;
  return file;
}

// One refused text in this many takes the file road as well, chosen by its content so that a
// run repeats: the road parses the same text again and adds no reading of its own worth paying
// a file write for every input.
constexpr std::size_t kFileRoadShare = 16;

// The file road over a text the reader refused. An empty file is not a refusal there: it is
// the missing configuration, written from the defaults.
void CheckFileRefuses(std::string_view text, const std::string& why) {
  if (text.empty() || std::hash<std::string_view>{}(text) % kFileRoadShare != 0) return;
  const std::string& path = Scratch().Write(text);
  try {
    const ConfigFile file(path, CoreServerConfig{});
  } catch (const std::runtime_error& e) {
    Expect(e.what() == fmt::format("vek::ConfigFile.ctor => Can't parse config file {}: '{}'", path, why),
           std::string("the configuration file was refused with another text: ") + e.what());
    return;
  }
  Fault("a configuration file was loaded whose text is refused: " + why);
}

void CheckSavedFileLoads(const CoreServerConfig& config) {
  std::string saved;
  try {
    saved = ConfigDocumentText(config);
  } catch (const std::exception& e) {
    Fault(std::string("a configuration that loads cannot be saved: ") + e.what());
  }
  CoreServerConfig again;
  try {
    again = ParseConfigDocument(saved);
  } catch (const std::exception& e) {
    Fault(std::string("a configuration that loads saves a file that does not: ") + e.what() + "\n" + saved);
  }
  Expect(again == config, "a configuration read back from its saved file differs:\n" + saved);
  Expect(ConfigDocumentText(again) == saved, "a configuration saved twice gives two texts:\n" + saved);
}

// --- Seeds ---

json Defaults() {
  return json::parse(ConfigDocumentText(CoreServerConfig{}));
}

CoreServerConfig Busy() {
  CoreServerConfig c;
  c.multiplayer.serverName =
      "\xc3\x9c"
      "n"
      "\xc3\xaf"
      "c"
      "\xc3\xb6"
      "d"
      "\xc3\xa9"
      " \"server\"\\ \t";
  c.multiplayer.serverDescription = std::string(200, 'd');
  c.multiplayer.passwordProtected = true;
  c.multiplayer.serverPassword = "pw";
  c.multiplayer.rconEnabled = true;
  c.multiplayer.rconPassword = "another secret";
  c.multiplayer.gamePort = 65535;
  c.sync.syncPacketsPerSecond = 1000;
  c.lighting = {1, std::numeric_limits<std::int32_t>::max(), "night", {"a.json", "b.json", ""}};
  c.webapi.apiPort = 1;
  c.world = {0.5f, 0.0f, false, true, true, false, false};
  c.auth.enabled = false;
  c.auth.method = "remote";
  c.auth.remote = {"https://auth.example", 443, "token"};
  c.auth.signUpPage = "https://example/sign-up";
  c.bans = {false, "/var/lib/vek/bans.sqlite"};
  c.purgatory = {false, 1};
  c.verification = {false, false, false, {"fp.json"}, {"rules-1.json", "rules-2.json"}};
  c.telemetry = {"127.0.0.1", 65535};
  c.announcements = {"", {"join.json"}, {"game-1.json", "game-2.json"}, 1};
  c.roles = {"roles.example", 1, "t"};
  c.speedtraps.dbPath = "traps.sqlite";
  c.watchdog = {true, "watch.example", 2, "id", "secret"};
  c.resources.resourcesRoot = "/srv/resources";
  c.identity.relationshipDbPath = "";
  c.racing = {"modes.json", "races"};
  c.career = {true, "career.example", 8080, "career-token"};
  return c;
}

}  // namespace

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  const auto add = [&](std::string name, std::string_view text) {
    seeds.push_back({std::move(name), ToBytes(text)});
  };
  const auto with = [&](std::string name, auto change) {
    json d = Defaults();
    change(d);
    add(std::move(name), d.dump());
  };

  add("default-as-written", ConfigDocumentText(CoreServerConfig{}));
  add("default-compact", Defaults().dump());
  add("busy", vyjson::to_json(Busy()).dump());

  // The reader's looser forms.
  with("fraction-port", [](json& d) { d["multiplayer"]["gamePort"] = 1551.9; });
  with("bool-as-number", [](json& d) { d["sync"]["syncPacketsPerSecond"] = true; });
  with("number-as-bool", [](json& d) { d["world"]["copsEnabled"] = 1; });
  with("single-string-list", [](json& d) { d["verification"]["fingerprintStorages"] = "f.json"; });
  with("object-as-list", [](json& d) { d["lighting"]["cyclePackFilenames"] = {{"b", "two"}, {"a", "one"}}; });
  with("extra-keys", [](json& d) {
    d["world"]["snowEnabled"] = true;
    d["extraSection"] = json::array({1, nullptr, "x"});
  });
  with("float-speeds", [](json& d) {
    d["world"]["gameSpeed"] = 3.4e38;
    d["world"]["trafficDensity"] = -0.0;
  });
  with("tiny-float", [](json& d) { d["world"]["gameSpeed"] = 1e-50; });
  with("big-float", [](json& d) { d["world"]["gameSpeed"] = 1e30; });
  // Beyond a float's range: read as infinity once, which the saved file could not hold.
  with("float-beyond-range", [](json& d) {
    d["world"]["gameSpeed"] = 1e39;
    d["world"]["trafficDensity"] = -1e300;
  });
  with("range-edges", [](json& d) {
    d["lighting"]["timePacketsPerSecond"] = 1000;
    d["lighting"]["dayLengthSeconds"] = 2147483647;
    d["purgatory"]["timeoutSeconds"] = 1;
  });

  // Refusals.
  with("port-zero", [](json& d) { d["multiplayer"]["gamePort"] = 0; });
  with("port-too-big", [](json& d) { d["webapi"]["apiPort"] = 65536; });
  with("shared-port", [](json& d) { d["webapi"]["apiPort"] = d["multiplayer"]["gamePort"]; });
  with("rate-too-high", [](json& d) { d["sync"]["syncPacketsPerSecond"] = 1001; });
  with("nested-port-huge", [](json& d) { d["auth"]["remote"]["apiPort"] = 4294967297; });
  with("seconds-negative", [](json& d) { d["announcements"]["gameAnnouncementIntervalSeconds"] = -3; });
  with("missing-section", [](json& d) { d.erase("sync"); });
  with("missing-key", [](json& d) { d["career"].erase("apiToken"); });
  with("wrong-type", [](json& d) { d["multiplayer"]["gamePort"] = "1551"; });
  with("null-string", [](json& d) { d["multiplayer"]["serverName"] = nullptr; });
  with("section-not-object", [](json& d) { d["world"] = json::array({1, 2}); });
  with("list-of-numbers", [](json& d) { d["lighting"]["cyclePackFilenames"] = json::array({1}); });
  std::string overflow = Defaults().dump();
  overflow.replace(overflow.find("1551"), 4, "1e400");
  add("number-overflow", overflow);
  const std::string whole = Defaults().dump();
  add("cut-off", whole.substr(0, whole.size() / 2));
  add("not-an-object", "[1, 2, 3]");
  add("scalar", "42");
  add("whitespace", " \n\t ");
  add("comment", "// a comment\n" + whole);
  add("bad-utf8", "{\"multiplayer\": \"\xff\xfe\"}");
  return seeds;
}

}  // namespace vek::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vek::fuzz;
  const std::string text(reinterpret_cast<const char*>(data), size);
  vek::server::CoreServerConfig config;
  try {
    config = vek::ParseConfigDocument(text);
  } catch (const std::exception& e) {
    Expect(IsJsonRefusal(e) || IsRangeRefusal(e),
           std::string("the configuration reader failed outside its refusals: ") + typeid(e).name() + ": " +
               e.what());
    CheckFileRefuses(text, e.what());
    return 0;
  }
  CheckSavedFileLoads(config);
  return 0;
}

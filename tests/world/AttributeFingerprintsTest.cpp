// Loading the attribute fingerprint packs, the model lookups and reloads.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "world/VerificationService.h"

namespace vek::test {
namespace {
namespace attribute_fingerprints_test {

namespace fs = std::filesystem;

// Builds a pack document with one record per pair in the given order, each carrying the same
// one-field fingerprint object; repeated hashes are kept as separate records, so tests can load
// two records for one hash.
std::string Pack(const std::vector<std::pair<std::uint32_t, std::string>>& entries) {
  nlohmann::json pack;
  pack["fingerprints"] = nlohmann::json::array();
  for (const auto& [hash, name] : entries) {
    pack["fingerprints"].push_back(
        {{"target_hash", hash}, {"target_name", name}, {"fingerprint", {{"m", 1}}}});
  }
  return pack.dump();
}

// Returns the exact message nlohmann::json throws for text it cannot parse, so the bad-JSON case
// expects the library's own wording instead of a copied string; valid text returns "parsed".
std::string ParseErrorOf(const std::string& text) {
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "parsed";
}

// Rebuilds the warning the service logs when one pack file fails: the path in single quotes, then
// the error text after a colon.
std::string Failed(const std::string& path, const std::string& error) {
  return "[warning] vek::VerificationService.ReloadAttribFingerprints() => Failed to load "
         "AttribFingerprintPack at path '" +
         path + "': " + error;
}

// Prefix of the count line logged after every load or reload; each case appends the count and
// "attrib fingerprints:".
constexpr const char* kLoaded = "[info] vek::VerificationService => Loaded ";

struct PackCase {
  const char* name;
  std::vector<std::optional<std::string>> files;  // nullopt: the file does not exist
  // Each expected line is built from the paths of the files.
  std::vector<std::string> (*lines)(const std::vector<std::string>& paths);
};

// Each case writes its files as pack0.json, pack1.json and so on, in order. A failing file logs
// its warning before the count line and does not stop the files after it. The count line is logged
// even when nothing loaded.
const PackCase kPackCases[] = {
    {"missing file",
     {std::nullopt},
     [](const auto& p) {
       return std::vector<std::string>{Failed(p[0], "Fingerprint pack file not found"),
                                       std::string(kLoaded) + "0 attrib fingerprints:"};
     }},
    {"empty file",
     {""},
     [](const auto& p) {
       return std::vector<std::string>{Failed(p[0], "Fingerprint pack file empty"),
                                       std::string(kLoaded) + "0 attrib fingerprints:"};
     }},
    {"bad JSON",
     {"{\"fingerprints\": ["},
     [](const auto& p) {
       return std::vector<std::string>{Failed(p[0], ParseErrorOf("{\"fingerprints\": [")),
                                       std::string(kLoaded) + "0 attrib fingerprints:"};
     }},
    {"missing key",
     {R"({"fingerprints": [{"target_hash": 5, "target_name": "ok", "fingerprint": {}},
                                           {"target_hash": 6, "fingerprint": {}}]})"},
     [](const auto& p) {
       // A record without "target_name" fails the whole file, so the valid record with hash 5
       // before it is dropped too and the count is 0.
       return std::vector<std::string>{
           Failed(p[0],
                  "vyjson::json_serializer.read_object: field 'fingerprints' caught exception - "
                  "vyjson::json_serializer.read_object: field 'target_name' caught exception - "
                  "[json.exception.out_of_range.403] key 'target_name' not found"),
           std::string(kLoaded) + "0 attrib fingerprints:"};
     }},
    {"null list",
     {R"({"fingerprints": null})"},
     [](const auto&) { return std::vector<std::string>{std::string(kLoaded) + "0 attrib fingerprints:"}; }},
    {"two packs with one hash",
     {Pack({{7, "first"}, {8, "other"}}), Pack({{7, "second"}})},
     [](const auto&) {
       // Entries are listed as "name -> hash" in file order, then record order, and hash 7 from
       // the second pack is added again beside the first pack's: 2 + 1 = 3 entries.
       return std::vector<std::string>{
           std::string(kLoaded) + "3 attrib fingerprints:", "[info]      first -> 7",
           "[info]      other -> 8", "[info]      second -> 7"};
     }},
    {"a bad file between good ones",
     {Pack({{1, "one"}}), "[]", Pack({{4294967295u, "max"}})},
     [](const auto& p) {
       // A top-level array fails only pack1, and the packs on either side still load; 4294967295
       // is the largest uint32 hash and is listed unchanged.
       return std::vector<std::string>{
           Failed(p[1],
                  "vyjson::json_serializer.read_object: field 'fingerprints' caught exception - "
                  "[json.exception.type_error.304] cannot use at() with array"),
           std::string(kLoaded) + "2 attrib fingerprints:", "[info]      one -> 1",
           "[info]      max -> 4294967295"};
     }},
    {"boolean hash",
     {R"({"fingerprints": [{"target_hash": true, "target_name": "t", "fingerprint": null}]})"},
     [](const auto&) {
       // A boolean true in target_hash is read as hash 1, and a null fingerprint is accepted; the
       // entry counts like any other.
       return std::vector<std::string>{std::string(kLoaded) + "1 attrib fingerprints:", "[info]      t -> 1"};
     }},
};

// The lines of the fingerprint load alone: the service loads its restriction rules too.
std::vector<std::string> FingerprintLines(const LogCapture& log) {
  std::vector<std::string> lines = log.Lines();
  // Drops only the lines containing "restriction configs"; any other line the service logs stays
  // and takes part in the comparison.
  std::erase_if(
      lines, [](const std::string& line) { return line.find("restriction configs") != std::string::npos; });
  return lines;
}

class PackLoading : public ::testing::TestWithParam<PackCase> {};

TEST_P(PackLoading, LogsEachFileAndTheLoadedEntries) {
  TempFolder folder;
  server::VerificationConfig config;
  std::vector<std::string> paths;
  // Files are created in the case's order, and a nullopt entry only reserves its path, so a
  // missing file is still listed in fingerprintStorages.
  for (std::size_t i = 0; i < GetParam().files.size(); ++i) {
    const fs::path path = folder.path() / ("pack" + std::to_string(i) + ".json");
    // Binary mode writes the text byte for byte; an empty string still creates a zero-length file,
    // which is the "empty file" case, not the "missing file" one.
    if (GetParam().files[i]) std::ofstream(path, std::ios::binary) << *GetParam().files[i];
    paths.push_back(path.string());
  }
  config.fingerprintStorages = paths;
  LogCapture log;
  // Construction loads the packs and logs the result, so the log is compared straight after it
  // with no reload call.
  server::VerificationService verification(config, log.Logger());
  EXPECT_EQ(FingerprintLines(log), GetParam().lines(paths));
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_',
// e.g. "bad JSON" gives "bad_JSON".
INSTANTIATE_TEST_SUITE_P(Packs, PackLoading, ::testing::ValuesIn(kPackCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

// Fixture with one pack file at a fixed path; WritePack overwrites that file in place, so a later
// reload reads the new text.
class Fingerprints : public ::testing::Test {
 protected:
  void WritePack(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  server::VerificationConfig Config() const {
    server::VerificationConfig config;
    config.fingerprintStorages = {path_.string()};
    return config;
  }

  TempFolder folder_;
  // Declared after folder_, so folder_ is already constructed when this initialiser asks for its
  // path; swapping the two members would read a folder not yet built.
  fs::path path_ = folder_.path() / "pack.json";
  LogCapture log_;
};

// With two records for hash 7 the name lookup returns the first, and with two records named "Nine"
// the hash lookup returns the first hash, 9; name matching is case-sensitive, so "nine" finds
// nothing.
TEST_F(Fingerprints, LookupsTakeTheFirstEntryAndCompareNamesExactly) {
  WritePack(Pack({{7, "first"}, {9, "Nine"}, {7, "second"}, {10, "Nine"}}));
  server::VerificationService verification(Config(), log_.Logger());

  EXPECT_EQ(verification.GetFingerprintTargetName(7), "first");
  EXPECT_EQ(verification.GetFingerprintTargetName(8), std::nullopt);
  EXPECT_EQ(verification.GetFingerprintTargetHash("Nine"), 9u);
  EXPECT_EQ(verification.GetFingerprintTargetHash("second"), 7u);
  EXPECT_EQ(verification.GetFingerprintTargetHash("nine"), std::nullopt);
  EXPECT_EQ(verification.DescribeModel(9), "Nine");
  // An unknown model is described in lower-case hex padded to six digits: 0x99 gives "<0x000099>",
  // while 0xDEADBEEF needs eight digits and is not cut.
  EXPECT_EQ(verification.DescribeModel(0x99), "<0x000099>");
  EXPECT_EQ(verification.DescribeModel(0xDEADBEEF), "<0xdeadbeef>");
}

TEST_F(Fingerprints, AReloadReplacesTheSetAndLogsItAgain) {
  WritePack(Pack({{1, "old"}}));
  server::VerificationService verification(Config(), log_.Logger());
  // The pack is rewritten only after construction, so "new" can reach the set only through the
  // reload below.
  WritePack(Pack({{2, "new"}}));
  verification.ReloadAttribFingerprints();

  EXPECT_EQ(verification.GetFingerprintTargetName(1), std::nullopt);
  EXPECT_EQ(verification.GetFingerprintTargetName(2), "new");
  // Each load logs its own count and listing, so the reload's lines follow the construction's
  // lines.
  EXPECT_EQ(
      FingerprintLines(log_),
      (std::vector<std::string>{std::string(kLoaded) + "1 attrib fingerprints:", "[info]      old -> 1",
                                std::string(kLoaded) + "1 attrib fingerprints:", "[info]      new -> 2"}));

  // A pack gone at the next reload empties the set.
  fs::remove(path_);
  // With the file gone, the reload leaves an empty set, not the previous one.
  verification.ReloadAttribFingerprints();
  EXPECT_EQ(verification.GetFingerprintTargetName(2), std::nullopt);
}

// Readers running beside reloads see the old set or the new one, never a set part-way loaded.
TEST_F(Fingerprints, ReadersDuringReloadsAlwaysSeeAWholeSet) {
  // Both packs hold hashes 1 and 2 under different names, so any result for hash 1 other than "a"
  // or "b" would show an empty set or one loaded only in part.
  const std::string first = Pack({{1, "a"}, {2, "a2"}});
  const std::string second = Pack({{1, "b"}, {2, "b2"}});
  WritePack(first);
  server::VerificationConfig config = Config();
  // Attribute checks are turned off because the reader counts any value returned by VerifyVehicle
  // for model 2 as a failure, and model 2 must pass under either set.
  config.verifyVehicleAttributes = false;
  server::VerificationService verification(config, log_.Logger());

  std::atomic<bool> done{false};
  std::atomic<int> bad{0};
  // The do-while makes the reader check at least once, even if every reload finishes before the
  // thread starts.
  std::thread reader([&] {
    do {
      std::vector<std::string> warnings;
      if (verification.VerifyVehicle("user", 2, std::nullopt, warnings).has_value()) ++bad;
      const auto name = verification.GetFingerprintTargetName(1);
      if (name != "a" && name != "b") ++bad;
    } while (!done.load());
  });
  constexpr int kReloads = 40;
  // Even i writes the second pack and odd i the first; with 40 reloads the last one (i = 39)
  // writes the first pack, so hash 1 ends as "a".
  for (int i = 0; i < kReloads; ++i) {
    WritePack(i % 2 == 0 ? second : first);
    verification.ReloadAttribFingerprints();
  }
  done = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(verification.GetFingerprintTargetName(1), "a");
}

}  // namespace attribute_fingerprints_test
}  // namespace
}  // namespace vek::test

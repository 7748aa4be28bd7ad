// The verdict on a spawned vehicle: unknown models, the attribute record's comparison with its
// model's reference copy, and client records that do not decode.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "world/BsonReader.h"
#include "world/VerificationService.h"

namespace vek::test {
namespace {
namespace vehicle_verification_test {

using nlohmann::json;
constexpr std::uint32_t kModel = 0x1234;

// Encodes a JSON object as BSON with the library and returns the bytes as a string, the form
// VerifyVehicle's record is built from.
std::string Bson(const json& document) {
  const std::vector<std::uint8_t> bytes = json::to_bson(document);
  return {bytes.begin(), bytes.end()};
}

// Writes value little-endian into the four bytes starting at `at`; the string must already hold
// those bytes.
void PutInt32(std::string& out, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A document `levels` deep: each level holds one member "a", the next document; the innermost
// holds nothing. A level adds 8 bytes: its size, the member's type and name, and its end.
std::string Nested(std::size_t levels) {
  std::string bytes;
  // Worked example: for Nested(2) the loop runs once and writes the 7-byte head with size 5 + 8 ×
  // 1 = 13, then the 5-byte empty document and one closing zero, 13 bytes in all. Nested(1) skips
  // the loop and is just the 5-byte empty document.
  for (std::size_t level = 0; level + 1 < levels; ++level) {
    const std::size_t at = bytes.size();
    bytes += std::string(
        "\0\0\0\0\x03"
        "a\0",
        7);
    // The size counts this level's own 8 bytes and everything inside it: 5 for the innermost
    // document plus 8 for each level below this one.
    PutInt32(bytes, at, static_cast<std::uint32_t>(5 + 8 * (levels - 1 - level)));
  }
  bytes += std::string("\x05\0\0\0\0", 5);
  // One closing zero for each outer level, all written last because each level encloses the ones
  // inside it.
  bytes += std::string(levels - 1, '\0');
  return bytes;
}

// Each call to Service rewrites pack.json in the same folder and builds a fresh service that reads
// it, so one test can change the reference record between calls.
class VehicleVerification : public ::testing::Test {
 protected:
  // One model, kModel, whose reference record is `stored`.
  std::unique_ptr<server::VerificationService> Service(const json& stored, bool verify_attributes = true) {
    json pack = {
        {"fingerprints",
         json::array({{{"target_hash", kModel}, {"target_name", "car_one"}, {"fingerprint", stored}}})}};
    std::ofstream(folder_.path() / "pack.json") << pack.dump();
    server::VerificationConfig config;
    config.verifyVehicleAttributes = verify_attributes;
    config.fingerprintStorages = {(folder_.path() / "pack.json").string()};
    return std::make_unique<server::VerificationService>(config, log_.Logger());
  }

  TempFolder folder_;
  LogCapture log_;
};

struct DiffCase {
  const char* name;
  json stored;
  json remote;
  std::vector<std::string> warnings;
};

// Built once. Each case gives a stored reference, the record the client sends, and the warnings
// expected in the order the service reports them.
const std::vector<DiffCase>& DiffCases() {
  static const std::vector<DiffCase> cases = {
      {"equal values of other number kinds and extra remote keys",
       {{"a", 1}, {"b", {{"c", true}}}},
       {{"a", 1.0}, {"b", {{"c", true}}}, {"z", 0}},
       {}},
      {"member missing below a scalar",
       {{"a", {{"b", 1}}}},
       {{"a", 5}},
       {"Key 'VehicleRecord.a.b' missing in remote copy"}},
      {"shorter array stops at its size",
       {{"list", {1, 2, 3}}},
       {{"list", {1, 2}}},
       {"Key 'VehicleRecord.list' differs in array size: orig=3 remote=2"}},
      {"longer array compares the stored elements",
       {{"list", {1, 2}}},
       {{"list", {1, 5, 9}}},
       {"Key 'VehicleRecord.list' differs in array size: orig=2 remote=3",
        "Key 'VehicleRecord.list[1]' is different: orig=2 remote=5"}},
      {"strings written as JSON strings",
       {{"s", "abc"}},
       {{"s", "ABC"}},
       {"Key 'VehicleRecord.s' is different: orig=\"abc\" remote=\"ABC\""}},
      {"a digit in a string is not the number",
       {{"n", 1}},
       {{"n", "1"}},
       {"Key 'VehicleRecord.n' is different: orig=1 remote=\"1\""}},
      {"floating values compare exactly",
       {{"f", 0.5}},
       {{"f", 0.25}},
       {"Key 'VehicleRecord.f' is different: orig=0.5 remote=0.25"}},
      {"non-ASCII text written as it is",
       {{"s", "\xc3\xa9t\xc3\xa9"}},
       {{"s", "ete"}},
       {"Key 'VehicleRecord.s' is different: orig=\"\xc3\xa9t\xc3\xa9\" remote=\"ete\""}},
      {"null remote array has size 0",
       {{"list", {1}}},
       {{"list", nullptr}},
       {"Key 'VehicleRecord.list' differs in array size: orig=1 remote=0"}},
      {"object stored, array sent",
       {{"o", {{"k", 1}}}},
       {{"o", {1}}},
       {"Key 'VehicleRecord.o.k' missing in remote copy"}},
      {"depth first in key order",
       {{"b", 3}, {"a", {{"y", 2}, {"x", 1}}}},
       {{"a", {{"x", 0}}}, {"b", 4}},
       {"Key 'VehicleRecord.a.x' is different: orig=1 remote=0",
        "Key 'VehicleRecord.a.y' missing in remote copy",
        "Key 'VehicleRecord.b' is different: orig=3 remote=4"}},
      {"elements of nested arrays",
       {{"m", {{1, 2}, {3}}}},
       {{"m", {{1, 2}, {4}}}},
       {"Key 'VehicleRecord.m[1][0]' is different: orig=3 remote=4"}},
  };
  return cases;
}

// Differences only add warnings. Every case must still get no verdict, so the spawn itself is
// never refused here.
TEST_F(VehicleVerification, DifferencesAreListedWithTheirPaths) {
  for (const DiffCase& c : DiffCases()) {
    SCOPED_TRACE(c.name);
    auto verification = Service(c.stored);
    std::vector<std::string> warnings;
    EXPECT_EQ(verification->VerifyVehicle("user", kModel, quorvex::counted_string(Bson(c.remote)), warnings),
              std::nullopt);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A one-element array is stored and a scalar is sent. The library reports size 1 for a scalar, so
// no size warning applies, and the test expects the library's type_error to come out of
// VerifyVehicle rather than a verdict.
TEST_F(VehicleVerification, AnArrayAgainstAScalarOfTheSameSizeEndsInTheLibrarysTypeError) {
  auto verification = Service({{"k", {7}}});
  std::vector<std::string> warnings;
  EXPECT_THROW(
      verification->VerifyVehicle("user", kModel, quorvex::counted_string(Bson({{"k", 7}})), warnings),
      json::type_error);
}

struct VerdictCase {
  const char* name;
  bool with_pack;
  bool verify_attributes;
  std::uint32_t model;
  std::optional<std::string> record;
  std::optional<std::string> verdict;
};

// With no packs the model is refused even with the check off, so model recognition does not depend
// on the attribute switch. With the check off, neither a missing record nor an undecodable one
// matters; with it on, each gets its own verdict.
TEST_F(VehicleVerification, Verdicts) {
  const std::string matching = Bson({{"a", 1}});
  const VerdictCase cases[] = {
      {"no packs refuse every model", false, false, kModel, std::nullopt, "Model not recognized"},
      {"unknown model", true, true, kModel + 1, matching, "Model not recognized"},
      {"record missing", true, true, kModel, std::nullopt, "Fingerprint not provided"},
      {"matching record", true, true, kModel, matching, std::nullopt},
      {"check off, no record", true, false, kModel, std::nullopt, std::nullopt},
      {"check off, garbage", true, false, kModel, "bson", std::nullopt},
      {"check on, garbage", true, true, kModel, "bson", "Fingerprint malformed"},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<server::VerificationService> verification;
    if (c.with_pack) {
      verification = Service({{"a", 1}}, c.verify_attributes);
    } else {
      // Without a pack, no fingerprint storage is configured at all.
      server::VerificationConfig config;
      config.verifyVehicleAttributes = c.verify_attributes;
      verification = std::make_unique<server::VerificationService>(config, log_.Logger());
    }
    std::vector<std::string> warnings;
    std::optional<quorvex::counted_string> record;
    if (c.record) record = quorvex::counted_string(*c.record);
    EXPECT_EQ(verification->VerifyVehicle("user", c.model, record, warnings), c.verdict);
    // No verdict case produces warnings, including the matching record.
    EXPECT_TRUE(warnings.empty());
  }
}

// Documents the decoder must not take: each refuses the spawn with a log line naming the reason.
TEST_F(VehicleVerification, MalformedRecordsAreRefusedWithALogLine) {
  // valid differs from the reference only by an extra key, which the comparison allows, so only
  // its malformed variants should be refused.
  const std::string valid = Bson({{"a", {1, 2}}, {"s", "text"}});
  std::string long_string = Bson({{"s", "text"}});
  // Offset 7 skips the 4-byte size, the type byte and the name "s" with its zero, which lands on
  // the string's length word.
  PutInt32(long_string, 7, 1000);  // the string's length runs past the end
  // Size decides which bound trips first. Nested(10000) is 5 + 8 × 9999 = 79997 bytes, over the
  // 65536 limit, while Nested(8000) is 63997 bytes and so fails on depth instead.
  const struct {
    const char* name;
    std::string bytes;
    std::string reason;
  } cases[] = {
      {"10000 levels", Nested(10000), "BSON document larger than 65536 bytes"},
      {"8000 levels", Nested(8000), "BSON document nested deeper than 32 levels"},
      {"33 levels", Nested(33), "BSON document nested deeper than 32 levels"},
      {"truncated", valid.substr(0, valid.size() - 3), "BSON document truncated"},
      {"string past the end", long_string, "BSON document truncated"},
      {"empty", "", "BSON document truncated"},
      {"unknown element type", std::string("\x0c\x00\x00\x00\x07k\x00\x01\x02\x03\x04\x00", 12),
       "Unsupported BSON record type 0x07"},
  };
  auto verification = Service({{"a", {1, 2}}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> warnings;
    EXPECT_EQ(verification->VerifyVehicle("user", kModel, quorvex::counted_string(c.bytes), warnings),
              "Fingerprint malformed");
    EXPECT_TRUE(warnings.empty());
    // The log line names the pack's target name and the byte count of the input, so the empty case
    // logs 0 bytes.
    EXPECT_TRUE(
        log_.Contains("[warning] vek::VerificationService.VerifyVehicle() => Refused malformed attribute "
                      "record for car_one (" +
                      std::to_string(c.bytes.size()) + " bytes): " + c.reason))
        << c.reason;
  }

  // Bytes after the document: the library's strict reading refuses them.
  std::vector<std::string> warnings;
  // These are the accepted document's bytes plus one more, so the trailing byte alone causes the
  // refusal.
  EXPECT_EQ(verification->VerifyVehicle("user", kModel, quorvex::counted_string(valid + "x"), warnings),
            "Fingerprint malformed");
}

TEST(BsonReader, DecodesUpToTheDepthBound) {
  json deepest = json::object();
  // Starting from the empty object as the innermost level, kMaxDepth - 1 wraps give kMaxDepth
  // levels, the same depth Nested(kMaxDepth) encodes.
  for (std::size_t level = 1; level < server::BsonReader::kMaxDepth; ++level) deepest = {{"a", deepest}};
  EXPECT_EQ(server::BsonReader::ReadDocument(Nested(server::BsonReader::kMaxDepth)), deepest);
  // One level more throws runtime_error from the reader itself.
  EXPECT_THROW(server::BsonReader::ReadDocument(Nested(server::BsonReader::kMaxDepth + 1)),
               std::runtime_error);

  const json every_kind = {{"d", 0.5},
                           {"s", "x"},
                           {"o", {{"k", nullptr}}},
                           {"a", {1, -2}},
                           {"t", true},
                           {"i64", std::int64_t{1} << 40},
                           {"b", json::binary({1, 2, 3}, 9)}};
  // Every listed kind, including the 64-bit integer and the binary value with its subtype, must
  // decode equal to what the library encoded.
  EXPECT_EQ(server::BsonReader::ReadDocument(Bson(every_kind)), every_kind);
}

}  // namespace vehicle_verification_test
}  // namespace
}  // namespace vek::test

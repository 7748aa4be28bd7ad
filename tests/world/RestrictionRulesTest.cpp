// Restriction rule files: what loads, what is logged, and the connect and vehicle verdicts.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "world/RestrictionTestRules.h"
#include "world/VerificationService.h"

namespace vek::test {
namespace {
namespace restriction_rules_test {

// Start of the count line, which Listing uses to find where the rule listing begins.
const std::string kLoadedPrefix = "[info] vek::VerificationService => Loaded ";
const std::string kWarnPrefix =
    "[warning] vek::VerificationService.ReloadRestrictionConfigs() => Failed to load RestrictionConfig at "
    "path '";

// Owns a temp folder and a log capture; Service builds a verification service from the given rule
// files with an empty remote source, so only local files load.
class RuleFolder {
 public:
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = (folder_.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Gives a path without creating the file, for the missing-file case.
  std::string Path(const std::string& name) const { return (folder_.path() / name).string(); }

  std::unique_ptr<server::VerificationService> Service(const std::vector<std::string>& paths) {
    server::VerificationConfig config;
    config.restrictionConfigs = paths;
    return std::make_unique<server::VerificationService>(config, log.Logger(),
                                                         server::RemoteRestrictionSource{});
  }

  // The lines from the rules' "Loaded" line on; the warnings come before it.
  std::vector<std::string> Listing() const {
    // Returns the lines from the first restriction count line to the end of the log, or an empty
    // list if that line never appears.
    const auto lines = log.Lines();
    for (auto it = lines.begin(); it != lines.end(); ++it) {
      // The " restriction configs:" ending tells this line apart from other "Loaded" lines that
      // share the prefix.
      if (it->rfind(kLoadedPrefix, 0) == 0 && it->ends_with(" restriction configs:"))
        return {it, lines.end()};
    }
    return {};
  }
  std::vector<std::string> Warnings() const {
    std::vector<std::string> warnings;
    for (const auto& line : log.Lines()) {
      // Collects every line starting with "[warning]", whatever part of the service logged it.
      if (line.rfind("[warning]", 0) == 0) warnings.push_back(line);
    }
    return warnings;
  }

  LogCapture log;

 private:
  TempFolder folder_;
};

// ---- Loading ----

struct LoadCase {
  const char* name;
  std::string text;                  // the file's bytes; "-" for a file that is not there
  std::vector<std::string> listing;  // the load log from the "Loaded" line on
  // nullopt expects no warning at all; an empty string checks only the warning's prefix and path.
  std::optional<std::string> error;  // the warning's error text; "" for any text
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class RestrictionLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(RestrictionLoad, LogsTheRulesOrTheFailure) {
  const LoadCase& c = GetParam();
  RuleFolder folder;
  // The text "-" selects a path that is never written.
  const std::string path = c.text == "-" ? folder.Path("missing.json") : folder.Write("rules.json", c.text);
  folder.Service({path});

  EXPECT_EQ(folder.Listing(), c.listing);
  const auto warnings = folder.Warnings();
  if (!c.error) {
    // The text after << is built only when the expectation fails, that is when warnings is
    // non-empty, so front() has a line to show.
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    return;
  }
  ASSERT_EQ(warnings.size(), 1U);
  // The prefix holds the quoted path, so a warning about any other file fails the check.
  const std::string prefix = kWarnPrefix + path + "': ";
  ASSERT_EQ(warnings[0].rfind(prefix, 0), 0U) << warnings[0];
  if (!c.error->empty()) {
    EXPECT_EQ(warnings[0].substr(prefix.size()), *c.error);
  }
}

// A failed file adds no rules, so the count stays 0 and no listing lines follow.
const std::string kNone = "[info] vek::VerificationService => Loaded 0 restriction configs:";

// Type and method names load in any letter case and are listed in their canonical case, as "Type
// for [roles]: [targets] (method=M)". Disabled rules are listed with [DISABLED], an unknown
// "comment" key is ignored, and null lists become empty. One bad rule fails its whole file with
// the nested field path in the error.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestrictionLoad,
    ::testing::Values(
        LoadCase{
            "NamesInAnyLetterCase",
            RuleFile({Rule(true, "playerconnectrolerestriction", "WHITELIST", {"Admin", "Mod"}, {}, "x")}),
            {"[info] vek::VerificationService => Loaded 1 restriction configs:",
             "[info]      PlayerConnectRoleRestriction for [Admin, Mod]: [] (method=Whitelist)"},
            std::nullopt},
        LoadCase{"DisabledAndNeverAppliedTypesAreListed",
                 RuleFile({Rule(false, "VehicleSpeedTopLimit", "Blacklist", {}, {"a", "b"}, "x"),
                           Rule(true, "VehiclePositionLimitXYZ", "Invalid", {"R"}, {}, "")}),
                 {"[info] vek::VerificationService => Loaded 2 restriction configs:",
                  "[info]      [DISABLED] VehicleSpeedTopLimit for []: [a, b] (method=Blacklist)",
                  "[info]      VehiclePositionLimitXYZ for [R]: [] (method=Invalid)"},
                 std::nullopt},
        LoadCase{
            "NullListsAreEmpty",
            R"({"restrictions":[{"enabled":true,"type":"PlayerConnectNameRestriction","method":"Blacklist",)"
            R"("roles":null,"targets":null,"failure_message":"x","comment":"ignored"}]})",
            {"[info] vek::VerificationService => Loaded 1 restriction configs:",
             "[info]      PlayerConnectNameRestriction for []: [] (method=Blacklist)"},
            std::nullopt},
        LoadCase{"NullRuleListAddsNothing", R"({"restrictions":null})", {kNone}, std::nullopt},
        LoadCase{"MisspeltTypeFailsTheWholeFile",
                 RuleFile({Rule(true, "VehicleSpawnModelRestriction", "Blacklist", {}, {"A"}, "x"),
                           Rule(true, "PlayerConectRoleRestriction", "Blacklist", {}, {}, "x")}),
                 {kNone},
                 "vyjson::json_serializer.read_object: field 'restrictions' caught exception - "
                 "vyjson::json_serializer.read_object: field 'type' caught exception - "
                 "RestrictionType::_from_string_nocase: invalid argument"},
        LoadCase{"UnknownMethod",
                 RuleFile({Rule(true, "VehicleSpawnModelRestriction", "Greylist", {}, {}, "x")}),
                 {kNone},
                 "vyjson::json_serializer.read_object: field 'restrictions' caught exception - "
                 "vyjson::json_serializer.read_object: field 'method' caught exception - "
                 "RestrictionMethod::_from_string_nocase: invalid argument"},
        LoadCase{
            "MissingKey",
            R"({"restrictions":[{"enabled":true,"type":"Invalid","method":"Invalid","roles":[],"targets":[]}]})",
            {kNone},
            "vyjson::json_serializer.read_object: field 'restrictions' caught exception - "
            "vyjson::json_serializer.read_object: field 'failure_message' caught exception - "
            "[json.exception.out_of_range.403] key 'failure_message' not found"},
        LoadCase{"NotJson", "{restrictions: [", {kNone}, ""},
        LoadCase{"EmptyFile", "", {kNone}, "Restriction config file empty"},
        LoadCase{"MissingFile", "-", {kNone}, "Restriction config file not found"}),
    [](const auto& info) { return std::string(info.param.name); });

// The broken middle file loses only its own rules; the first and third files load in file order.
// Bob is refused with "first" because that rule comes earlier, and Eve only with "third".
TEST(RestrictionFiles, RulesKeepFileOrderAndABrokenFileCostsOnlyItsOwn) {
  RuleFolder folder;
  const auto first = folder.Write(
      "1.json", RuleFile({Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob"}, "first")}));
  const auto broken = folder.Write("2.json", "{");
  const auto third = folder.Write(
      "3.json",
      RuleFile({Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob", "Eve"}, "third")}));
  const auto service = folder.Service({first, broken, third});
  EXPECT_EQ(folder.Warnings().size(), 1U);
  EXPECT_EQ(service->Restrictions()->Rules().size(), 2U);
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Bob"), "first");
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Eve"), "third");
}

// ---- Verdicts ----

struct VerdictCase {
  const char* name;
  std::vector<nlohmann::json> rules;
  std::string role;
  std::string subject;  // the user name or the model name
  // nullopt when the subject is let through; otherwise the failure message of the refusing rule.
  std::optional<std::string> refusal;
};
void PrintTo(const VerdictCase& c, std::ostream* os) {
  *os << c.name;
}

class RestrictionVerdict {
 protected:
  // Writes the case's rules as the only rule file and builds the service from it.
  static std::unique_ptr<server::VerificationService> Service(RuleFolder& folder, const VerdictCase& c) {
    return folder.Service({folder.Write("rules.json", RuleFile(c.rules))});
  }
};

class ConnectVerdict : public ::testing::TestWithParam<VerdictCase>, protected RestrictionVerdict {};

TEST_P(ConnectVerdict, RefusesWithTheFirstBrokenRule) {
  RuleFolder folder;
  const auto service = Service(folder, GetParam());
  // The verdict is the failure message of the first rule in list order that the role or subject
  // breaks, or nullopt when none does.
  EXPECT_EQ(service->CheckConnectRestrictions(GetParam().role, GetParam().subject), GetParam().refusal);
}

// kAdminsOnly refuses every role other than "Admin", and kNoBob refuses the name "Bob".
const auto kAdminsOnly =
    Rule(true, "PlayerConnectRoleRestriction", "Whitelist", {"Admin"}, {}, "Admins only");
const auto kNoBob = Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob"}, "Bob is banned");

// Role and name matches are case-sensitive, and a name whitelist with an empty list refuses
// everyone. The Invalid method never refuses, vehicle rules are not asked, and an empty failure
// message still refuses, with "".
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectVerdict,
    ::testing::Values(
        VerdictCase{"NoRules", {}, "Default", "Bob", std::nullopt},
        VerdictCase{"WhitelistRoleMissing", {kAdminsOnly}, "Default", "Alice", "Admins only"},
        VerdictCase{"WhitelistRoleListed", {kAdminsOnly}, "Admin", "Alice", std::nullopt},
        VerdictCase{"DisabledRuleLetsEveryoneIn",
                    {Rule(false, "PlayerConnectRoleRestriction", "Whitelist", {"Admin"}, {}, "x")},
                    "Default",
                    "A",
                    std::nullopt},
        VerdictCase{"RoleMatchIsCaseSensitive",
                    {Rule(true, "PlayerConnectRoleRestriction", "Blacklist", {"admin"}, {}, "x")},
                    "Admin",
                    "A",
                    std::nullopt},
        VerdictCase{"BlacklistNameListed", {kNoBob}, "Admin", "Bob", "Bob is banned"},
        VerdictCase{"NameMatchIsCaseSensitive", {kNoBob}, "Default", "bob", std::nullopt},
        VerdictCase{"WhitelistNameWithEmptyList",
                    {Rule(true, "PlayerConnectNameRestriction", "Whitelist", {}, {}, "closed")},
                    "Admin",
                    "Bob",
                    "closed"},
        VerdictCase{"FirstBrokenRuleInListOrder", {kNoBob, kAdminsOnly}, "Default", "Bob", "Bob is banned"},
        VerdictCase{
            "FirstBrokenRuleInListOrderReversed", {kAdminsOnly, kNoBob}, "Default", "Bob", "Admins only"},
        VerdictCase{"InvalidMethodIsNeverBroken",
                    {Rule(true, "PlayerConnectNameRestriction", "Invalid", {}, {"Bob"}, "x")},
                    "Default",
                    "Bob",
                    std::nullopt},
        VerdictCase{"VehicleRulesAreNotAsked",
                    {Rule(true, "VehicleSpawnModelRestriction", "Whitelist", {}, {}, "x"),
                     Rule(true, "VehicleSpeedTopLimit", "Whitelist", {}, {}, "x")},
                    "Default",
                    "Bob",
                    std::nullopt},
        VerdictCase{"EmptyFailureTextStillRefuses",
                    {Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob"}, "")},
                    "Default",
                    "Bob",
                    ""}),
    [](const auto& info) { return std::string(info.param.name); });

class VehicleVerdict : public ::testing::TestWithParam<VerdictCase>, protected RestrictionVerdict {};

TEST_P(VehicleVerdict, RefusesWithTheFirstBrokenRule) {
  RuleFolder folder;
  const auto service = Service(folder, GetParam());
  EXPECT_EQ(service->CheckVehicleRestrictions(GetParam().role, GetParam().subject), GetParam().refusal);
}

// Model A is whitelisted for role R alone: other roles are refused A, and other models are not
// touched by this rule.
const auto kModelAForR = Rule(true, "VehicleSpawnRoleRestriction", "Whitelist", {"R"}, {"A"}, "A is for R");
const auto kNoModelA = Rule(true, "VehicleSpawnModelRestriction", "Blacklist", {}, {"A"}, "A is banned");

// A model blacklist with an empty list refuses nothing, while an empty whitelist refuses every
// model. Disabled rules and the Invalid method refuse nothing, and limit types and connect rules
// give no vehicle verdict.
INSTANTIATE_TEST_SUITE_P(
    Cases, VehicleVerdict,
    ::testing::Values(
        VerdictCase{"RoleRuleRefusesOthersTheModel", {kModelAForR}, "Default", "A", "A is for R"},
        VerdictCase{"RoleRuleLetsTheRoleHaveIt", {kModelAForR}, "R", "A", std::nullopt},
        VerdictCase{"RoleRuleLeavesOtherModels", {kModelAForR}, "Default", "B", std::nullopt},
        VerdictCase{"RoleBlacklist",
                    {Rule(true, "VehicleSpawnRoleRestriction", "Blacklist", {"Guest"}, {"A"}, "no guests")},
                    "Guest",
                    "A",
                    "no guests"},
        VerdictCase{"ModelBlacklistListed", {kNoModelA}, "Admin", "A", "A is banned"},
        VerdictCase{"ModelBlacklistOther", {kNoModelA}, "Admin", "B", std::nullopt},
        VerdictCase{"ModelMatchIsCaseSensitive", {kNoModelA}, "Admin", "a", std::nullopt},
        VerdictCase{"ModelBlacklistEmptyRefusesNothing",
                    {Rule(true, "VehicleSpawnModelRestriction", "Blacklist", {}, {}, "x")},
                    "R",
                    "A",
                    std::nullopt},
        VerdictCase{"ModelWhitelistEmptyRefusesEverything",
                    {Rule(true, "VehicleSpawnModelRestriction", "Whitelist", {}, {}, "none")},
                    "R",
                    "A",
                    "none"},
        VerdictCase{"DisabledRule",
                    {Rule(false, "VehicleSpawnModelRestriction", "Whitelist", {}, {}, "x")},
                    "R",
                    "A",
                    std::nullopt},
        VerdictCase{"InvalidMethod",
                    {Rule(true, "VehicleSpawnModelRestriction", "Invalid", {}, {"A"}, "x")},
                    "R",
                    "A",
                    std::nullopt},
        VerdictCase{"FirstBrokenRuleInListOrder", {kNoModelA, kModelAForR}, "Default", "A", "A is banned"},
        VerdictCase{"LimitsAndConnectRulesAreNotApplied",
                    {Rule(true, "VehicleSpeedTopLimit", "Whitelist", {}, {}, "x"),
                     Rule(true, "VehiclePositionLimitXYZ", "Whitelist", {}, {}, "x"),
                     Rule(true, "PlayerConnectRoleRestriction", "Whitelist", {}, {}, "x")},
                    "Default",
                    "A",
                    std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace restriction_rules_test
}  // namespace
}  // namespace vek::test

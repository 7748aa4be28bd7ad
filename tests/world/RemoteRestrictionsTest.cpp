// The remote restriction rules: appended after the local ones when the service answers; any
// failure leaves the local rules in force, is logged and never holds the server for long.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/CoreLimits.h"
#include "support/HttpBackend.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "world/RestrictionTestRules.h"
#include "world/VerificationService.h"

namespace vek::test {
namespace {
namespace remote_restrictions_test {

// Start of every remote-load warning; RemoteWarnings selects lines by this prefix, and each
// expectation appends the service's host:port and the reason.
const std::string kRemoteWarning =
    "[warning] vek::VerificationService.ReloadRestrictionConfigs() => Remote restriction rules from ";

// One remote rule refuses the names Bob and Eve, the other refuses model A. Bob is already refused
// locally, so only Eve and A show whether the remote rules are in force.
const std::string kRemoteRules = RuleFile(
    {Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob", "Eve"}, "remote: no Bob, no Eve"),
     Rule(true, "VehicleSpawnModelRestriction", "Blacklist", {}, {"A"}, "remote: no A")});

class RemoteRules : public ::testing::Test {
 protected:
  // The local file holds one rule refusing Bob, and every test in the fixture starts from it.
  RemoteRules() {
    local_ = (folder_.path() / "local.json").string();
    std::ofstream(local_) << RuleFile(
        {Rule(true, "PlayerConnectNameRestriction", "Blacklist", {}, {"Bob"}, "local: no Bob")});
  }

  // Points at the loopback address on the given port, with the third endpoint field left empty.
  server::RemoteRestrictionSource Source(std::uint16_t port) const {
    server::RemoteRestrictionSource source;
    source.endpoint = server::ApiEndpointConfig{"127.0.0.1", port, ""};
    return source;
  }

  // The service as every line names it: its host and port alone.
  static std::string Where(const server::RemoteRestrictionSource& source) {
    return source.endpoint->host + ":" + std::to_string(source.endpoint->port);
  }

  // The service loads the local file and then asks the remote source during construction, so tests
  // inspect the outcome as soon as this returns.
  std::unique_ptr<server::VerificationService> Service(server::RemoteRestrictionSource source) {
    server::VerificationConfig config;
    config.restrictionConfigs = {local_};
    return std::make_unique<server::VerificationService>(config, log_.Logger(), std::move(source));
  }

  std::vector<std::string> RemoteWarnings() const {
    std::vector<std::string> found;
    for (const auto& line : log_.Lines()) {
      // rfind at position 0 matches only lines that begin with the prefix, not lines that merely
      // contain it.
      if (line.rfind(kRemoteWarning, 0) == 0) found.push_back(line);
    }
    return found;
  }

  // Only the local rule file is in force.
  static void ExpectLocalOnly(const server::VerificationService& service) {
    // One rule means nothing from the remote answer was appended; Eve and A pass, though only the
    // remote rules would refuse them.
    EXPECT_EQ(service.Restrictions()->Rules().size(), 1U);
    EXPECT_EQ(service.CheckConnectRestrictions("Default", "Bob"), "local: no Bob");
    EXPECT_EQ(service.CheckConnectRestrictions("Default", "Eve"), std::nullopt);
    EXPECT_EQ(service.CheckVehicleRestrictions("Default", "A"), std::nullopt);
  }

  TempFolder folder_;
  std::string local_;
  LogCapture log_;
};

TEST_F(RemoteRules, AnAnswerIsAppendedAfterTheLocalRules) {
  HttpBackend backend;
  backend.AnswerGets(200, kRemoteRules);
  const auto service = Service(Source(backend.Port()));

  // Exactly one GET is made, and it goes to this path.
  EXPECT_EQ(backend.Gets(), std::vector<std::string>{"/gameplay/vek/restrictions"});
  // One local rule plus two remote rules gives 3, and the remote ones follow the local one.
  EXPECT_EQ(service->Restrictions()->Rules().size(), 3U);
  // Bob is refused with the local message because the local rule comes first in the list, although
  // a remote rule would refuse him as well.
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Bob"), "local: no Bob");
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Eve"), "remote: no Bob, no Eve");
  EXPECT_EQ(service->CheckVehicleRestrictions("Default", "A"), "remote: no A");
  EXPECT_TRUE(RemoteWarnings().empty());
  // The remote rules are not listed with the local ones.
  EXPECT_TRUE(log_.Contains("[info] vek::VerificationService => Loaded 1 restriction configs:"));
}

TEST_F(RemoteRules, WithoutAnAddressNoRequestIsMade) {
  HttpBackend backend;
  backend.AnswerGets(200, kRemoteRules);
  // An empty source has no endpoint, so no request reaches the backend even though it is ready to
  // answer.
  const auto service = Service(server::RemoteRestrictionSource{});
  EXPECT_TRUE(backend.Gets().empty());
  ExpectLocalOnly(*service);
  EXPECT_TRUE(RemoteWarnings().empty());
}

// One way the remote answer can fail; reason must equal the whole warning text after "not loaded:
// ".
struct FailedAnswer {
  const char* name;
  int status;
  std::string body;
  std::string reason;  // the end of the warning
};
// Prints only the case name, so a failing case is reported under a short label.
void PrintTo(const FailedAnswer& c, std::ostream* os) {
  *os << c.name;
}

// Reuses the RemoteRules fixture and its local file, adding a FailedAnswer parameter per case.
class RemoteRulesFailure : public RemoteRules, public ::testing::WithParamInterface<FailedAnswer> {};

TEST_P(RemoteRulesFailure, LeavesTheLocalRulesAndIsLogged) {
  HttpBackend backend;
  backend.AnswerGets(GetParam().status, GetParam().body);
  const auto source = Source(backend.Port());
  const auto service = Service(source);

  ExpectLocalOnly(*service);
  const auto warnings = RemoteWarnings();
  ASSERT_EQ(warnings.size(), 1U);
  // The warning names the service by host and port only; for an HTTP error status the reason is
  // "status N", whatever the body holds.
  EXPECT_EQ(warnings[0], kRemoteWarning + Where(source) + " not loaded: " + GetParam().reason);
}

// NotFound carries a valid rule body yet is rejected for its status. MisspeltType drops one letter
// from a real type name, and that one bad rule discards the whole remote answer.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteRulesFailure,
    ::testing::Values(
        FailedAnswer{"NotFound", 404, kRemoteRules, "status 404"},
        FailedAnswer{"ServerError", 500, "", "status 500"},
        FailedAnswer{"NotARuleDocument", 200, R"({"restrictions":[{"enabled":true}]})",
                     "vyjson::json_serializer.read_object: field 'restrictions' caught exception - "
                     "vyjson::json_serializer.read_object: field 'type' caught exception - "
                     "[json.exception.out_of_range.403] key 'type' not found"},
        FailedAnswer{"MisspeltType", 200,
                     RuleFile({Rule(true, "VehicleSpawnModelRestrictio", "Blacklist", {}, {}, "x")}),
                     "vyjson::json_serializer.read_object: field 'restrictions' caught exception - "
                     "vyjson::json_serializer.read_object: field 'type' caught exception - "
                     "RestrictionType::_from_string_nocase: invalid argument"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the kind of parse error is checked, not the library's full wording of it.
TEST_F(RemoteRules, AnAnswerThatIsNotJsonIsLogged) {
  HttpBackend backend;
  backend.AnswerGets(200, "<html>gateway</html>");
  const auto service = Service(Source(backend.Port()));
  ExpectLocalOnly(*service);
  const auto warnings = RemoteWarnings();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_NE(warnings[0].find("[json.exception.parse_error."), std::string::npos) << warnings[0];
}

// The service is named by its host and port alone, at the start and at every reload.
TEST_F(RemoteRules, NothingListening) {
  // The port comes from a backend destroyed at the end of this block, so the connection is
  // refused.
  std::uint16_t port = 0;
  {
    HttpBackend gone;
    port = gone.Port();
  }
  const auto source = Source(port);
  const auto service = Service(source);
  ExpectLocalOnly(*service);
  // A reload asks the remote source again and logs the same warning a second time, giving two
  // identical lines.
  service->ReloadRestrictionConfigs();
  ExpectLocalOnly(*service);
  const std::string warning = kRemoteWarning + "127.0.0.1:" + std::to_string(port) +
                              " not loaded: connection refused by 127.0.0.1:" + std::to_string(port);
  EXPECT_EQ(RemoteWarnings(), std::vector<std::string>(2, warning));
}

TEST_F(RemoteRules, AnAnswerPastTheBoundIsLoggedNamingIt) {
  HttpBackend backend;
  // The answer is streamed chunked at 16 times the limit, so the read must stop at the limit
  // without taking the whole stream.
  backend.StreamAnswers({16 * server::kMaxApiAnswerBytes, Framing::Chunked, false});
  const auto source = Source(backend.Port());
  const auto service = Service(source);
  ExpectLocalOnly(*service);
  const auto warnings = RemoteWarnings();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0], kRemoteWarning + Where(source) + " not loaded: an answer over " +
                             std::to_string(server::kMaxApiAnswerBytes) +
                             " bytes from 127.0.0.1:" + std::to_string(backend.Port()));
  // No stream was taken whole: the client stopped reading once the limit was passed.
  EXPECT_EQ(backend.StreamsTakenWhole(), 0U);
}

TEST_F(RemoteRules, AnAnswerThatNeverComesHoldsConstructionOnlyForTheTimeOut) {
  HttpBackend backend;
  backend.AnswerGets(200, kRemoteRules);
  backend.HoldRequests();
  auto source = Source(backend.Port());
  // Connect and deadline are both 1 s, which gives the "within 1 s" in the expected warning.
  source.timeouts = {.connect = std::chrono::seconds(1), .deadline = std::chrono::seconds(1)};
  // The backend holds the request until the end of the test: construction returns by the time-out.
  const auto service = Service(source);
  ExpectLocalOnly(*service);
  const auto warnings = RemoteWarnings();
  ASSERT_EQ(warnings.size(), 1U);
  EXPECT_EQ(warnings[0],
            kRemoteWarning + Where(source) +
                " not loaded: no answer within 1 s from 127.0.0.1:" + std::to_string(backend.Port()));
}

TEST_F(RemoteRules, VerdictsDoNotWaitForAReloadAndThenSeeTheNewListWhole) {
  HttpBackend backend;  // answers 404 at first: local rules only
  auto source = Source(backend.Port());
  // The reload must outlast the test's look at the verdicts, however slow the machine.
  source.timeouts.deadline = std::chrono::seconds(60);
  const auto service = Service(source);
  ExpectLocalOnly(*service);

  // From here the backend answers with the remote rules but holds each request until released.
  backend.AnswerGets(200, kRemoteRules);
  backend.HoldRequests();
  std::thread reload([&] { service->ReloadRestrictionConfigs(); });
  // Waits until the reload's request is held, so the verdicts below are asked while the reload is
  // blocked on the network.
  ASSERT_TRUE(WaitFor([&] { return backend.Held() != 0; }));
  ASSERT_EQ(backend.Held(), 1U);

  // The reload is waiting on the network: verdicts answer from the old list meanwhile.
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Eve"), std::nullopt);
  EXPECT_EQ(service->CheckVehicleRestrictions("Default", "A"), std::nullopt);

  // Release lets the held answer through; join makes sure the reload has finished before the list
  // is read.
  backend.Release();
  reload.join();
  // The new list replaces the old one whole: 3 rules, and Eve is now refused.
  EXPECT_EQ(service->Restrictions()->Rules().size(), 3U);
  EXPECT_EQ(service->CheckConnectRestrictions("Default", "Eve"), "remote: no Bob, no Eve");
}

}  // namespace remote_restrictions_test
}  // namespace
}  // namespace vek::test

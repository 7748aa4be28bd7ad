// What the career client makes of each kind of answer, and of none.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "career/RemoteCareerService.h"
#include "support/FakeCareerBackend.h"
#include "support/FreePort.h"
#include "support/HttpBackend.h"

namespace {
namespace remote_career_answer_test {

using vek::career::RemoteCareerService;
using vek::career::ServiceErrorType;
using vek::test::FakeCareerBackend;
using vek::test::ScriptedAnswer;

// A complete profile record; the missing-field case shows that dropping any field fails the read.
const std::string kProfile =
    R"({"id":3,"username":"a b","cash":500,"bounty":2,"race_bin":9,"show_rap_sheet":true,)"
    R"("rap_sheet_case_name":"x","premium_total_spent_usd":1.5,"premium_balance":40,"selected_cid":8})";

// Every body that fails at its first character yields this message as the start of the response's
// message.
const std::string kParseError = "[json.exception.parse_error.101] parse error at line 1, column 1: ";

struct Outcome {
  bool failed;
  ServiceErrorType kind;  // read only when failed
  std::string message;    // a failed one's message begins with this
};

// The error kind is compared only for a failure. The message is compared as a prefix, so a parser
// message may carry any tail.
void Expect(const Outcome& want, bool failed, std::optional<ServiceErrorType> kind,
            const std::string& message) {
  EXPECT_EQ(failed, want.failed);
  if (want.failed) {
    EXPECT_EQ(kind, want.kind);
  }
  EXPECT_EQ(message.substr(0, want.message.size()), want.message) << message;
}

// Only 200 succeeds. 400, 401, 403 and 404 map to their own kinds, and every other status, 201 and
// 402 included, maps to InternalError.
TEST(RemoteCareerAnswers, StatusTable) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    Outcome outcome;
  };
  const std::string refusal = R"({"message":"backend says no"})";
  // A non-200 body must be an object with a string "message". Otherwise the error from reading it
  // becomes the message, with kind InternalError.
  const std::vector<Case> cases = {
      {"200", {200, "{\"profile\":" + kProfile + "}"}, {false, {}, "No error message"}},
      {"400", {400, refusal}, {true, ServiceErrorType::InvalidData, "backend says no"}},
      {"401", {401, refusal}, {true, ServiceErrorType::Unauthorized, "backend says no"}},
      {"403", {403, refusal}, {true, ServiceErrorType::AccessDenied, "backend says no"}},
      {"404", {404, refusal}, {true, ServiceErrorType::NotFound, "backend says no"}},
      {"402", {402, refusal}, {true, ServiceErrorType::InternalError, "backend says no"}},
      {"500", {500, refusal}, {true, ServiceErrorType::InternalError, "backend says no"}},
      {"201", {201, refusal}, {true, ServiceErrorType::InternalError, "backend says no"}},
      {"204", {204, ""}, {true, ServiceErrorType::InternalError, kParseError}},
      {"200 not JSON", {200, "<html>busy</html>"}, {true, ServiceErrorType::InternalError, kParseError}},
      {"404 not JSON", {404, "<html>gone</html>"}, {true, ServiceErrorType::InternalError, kParseError}},
      {"404 without message",
       {404, "{}"},
       {true, ServiceErrorType::InternalError, "[json.exception.out_of_range.403] key 'message' not found"}},
      {"400 message not text",
       {400, R"({"message":5})"},
       {true, ServiceErrorType::InternalError,
        "[json.exception.type_error.302] type must be string, but is number"}},
      {"200 without its key",
       {200, R"({"updated":{}})"},
       {true, ServiceErrorType::InternalError, "[json.exception.out_of_range.403] key 'profile' not found"}},
      {"200 not an object",
       {200, "[]"},
       {true, ServiceErrorType::InternalError, "[json.exception.type_error.304] cannot use at() with array"}},
      {"200 record missing a field",
       {200, R"({"profile":{"id":1}})"},
       {true, ServiceErrorType::InternalError,
        "vyjson::json_serializer.read_object: field 'username' caught exception - "
        "[json.exception.out_of_range.403] key 'username' not found"}},
  };
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the profile route's scripted answer, and the same client is reused.
    backend.Script("GET", "/players/{}/profile", c.answer);
    const auto response = service.GetPlayerProfile("a b", true);
    // Dereferences the message even on success, where it holds "No error message".
    Expect(c.outcome, response.failed, response.error, *response.message);
    // data is present exactly when the call did not fail.
    EXPECT_EQ(response.data.has_value(), !c.outcome.failed);
  }
}

// A void call accepts any 200 body. It reads the body only to get a refusal's message, and a 204
// still counts as a failure.
TEST(RemoteCareerAnswers, VoidOperationsLookAtTheBodyOnlyWhenRefused) {
  struct Case {
    std::string name;
    ScriptedAnswer answer;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"200 empty", {200, ""}, {false, {}, "No error message"}},
      {"200 anything", {200, "<html>"}, {false, {}, "No error message"}},
      {"404", {404, R"({"message":"no car"})"}, {true, ServiceErrorType::NotFound, "no car"}},
      {"204 empty", {204, ""}, {true, ServiceErrorType::InternalError, kParseError}},
      {"500 not JSON", {500, "oops"}, {true, ServiceErrorType::InternalError, kParseError}},
  };
  FakeCareerBackend backend;
  RemoteCareerService service(backend.Endpoint());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.Script("POST", "/players/{}/cars/purchase/{}", c.answer);
    const auto response = service.PurchasePlayerVehicle("a b", 1);
    Expect(c.outcome, response.failed, response.error, *response.message);
  }
}

TEST(RemoteCareerAnswers, NothingListeningIsAFailureThatSentNothing) {
  // Nothing listens on the reserved port, so the connection fails before anything is sent.
  RemoteCareerService service(
      vek::server::ApiEndpointConfig{"127.0.0.1", vek::test::ReservedPort(), "token"});
  const auto profile = service.GetPlayerProfile("a b", true);
  EXPECT_TRUE(profile.failed);
  EXPECT_EQ(profile.error, ServiceErrorType::InternalError);
  EXPECT_EQ(profile.message, "HTTP request failed - Connection");
  const auto sold = service.SellPlayerVehicle("a b", 3);
  EXPECT_EQ(sold.error, ServiceErrorType::InternalError);
  EXPECT_EQ(sold.message, "HTTP request failed - Connection");
  // The premium operations name no error kind.
  const auto products = service.GetPremiumProducts();
  EXPECT_EQ(products.error, ServiceErrorType::InternalError);
  EXPECT_EQ(products.message, "HTTP request failed");
}

// The backend may have carried out a request whose answer ran past the bound.
TEST(RemoteCareerAnswers, AnAnswerPastTheBoundIsAFailureOfUnknownOutcomeNamingIt) {
  vek::test::HttpBackend backend;
  // Streams an answer one byte longer than kMaxApiAnswerBytes, using chunked framing.
  backend.StreamAnswers({vek::server::kMaxApiAnswerBytes + 1, vek::test::Framing::Chunked, true});
  RemoteCareerService service(vek::server::ApiEndpointConfig{"127.0.0.1", backend.Port(), "token"});
  // This suffix marks a failure that may have been carried out; the refused-connection messages
  // above lack it.
  const std::string unknown = " (the outcome is unknown: the backend may have carried it out)";
  const auto profile = service.GetPlayerProfile("a b", true);
  EXPECT_EQ(profile.error, ServiceErrorType::InternalError);
  // The message names the byte limit and the backend's host and port before the suffix.
  EXPECT_EQ(profile.message, "HTTP request failed - an answer over " +
                                 std::to_string(vek::server::kMaxApiAnswerBytes) +
                                 " bytes from 127.0.0.1:" + std::to_string(backend.Port()) + unknown);
  const auto products = service.GetPremiumProducts();
  EXPECT_EQ(products.error, ServiceErrorType::InternalError);
  EXPECT_EQ(products.message, "HTTP request failed" + unknown);
}

// Five minutes against a one-second deadline: the request was sent, so its failure is a "Read" one
// of unknown outcome, unlike the "Connection" failure above.
TEST(RemoteCareerAnswers, AnAnswerSlowerThanTheTimeOutHasAnUnknownOutcome) {
  FakeCareerBackend backend;
  // Far longer than the client waits; the backend lets go of it when the test ends.
  backend.Script("POST", "/players/{}/money/award", {200, R"({"updated":{}})", std::chrono::minutes(5)});
  vek::server::ApiTimeouts timeouts;
  timeouts.deadline = std::chrono::seconds(1);
  RemoteCareerService service(backend.Endpoint(), timeouts);
  const auto response = service.AwardPlayerMoney("a b", 100);
  EXPECT_TRUE(response.failed);
  EXPECT_EQ(response.error, ServiceErrorType::InternalError);
  EXPECT_EQ(response.message,
            "HTTP request failed - Read (the outcome is unknown: the backend may have carried it out)");
}

}  // namespace remote_career_answer_test
}  // namespace

// Sign-in through a remote authentication service, played here by a small HTTP server on
// 127.0.0.1: what the server sends, and which answers let a player in.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/CoreLimits.h"
#include "login/gpauth/remote/RemoteAuthService.h"
#include "support/FreePort.h"
#include "support/HttpBackend.h"
#include "support/WaitFor.h"

namespace vek::test {
namespace {
namespace remote_auth_service_test {

using gpauth::AuthAccessLevelType;
using gpauth::AuthResult;
using gpauth::AuthStatus;
using gpauth::remote::RemoteAuthService;

// Points the service at the backend's port with a token that already holds its scheme word, so a
// test can check that the header arrives exactly as configured, with nothing added.
server::ApiEndpointConfig EndpointOf(const HttpBackend& backend) {
  return {"127.0.0.1", backend.Port(), "Bearer secret-token"};
}

// Compares field by field so that a failure names the one field that differs; service_failed is
// what tells a failing service apart from a refusal of the credentials.
void ExpectResult(const AuthResult& actual, const AuthResult& expected) {
  EXPECT_EQ(actual.status, expected.status);
  EXPECT_EQ(actual.account_id, expected.account_id);
  EXPECT_EQ(actual.access_level, expected.access_level);
  EXPECT_EQ(actual.message, expected.message);
  EXPECT_EQ(actual.service_failed, expected.service_failed);
}

TEST(RemoteAuthService, SendsTheCredentialsUnchangedWithTheTokenAsItIs) {
  HttpBackend backend;
  RemoteAuthService auth(EndpointOf(backend));
  // Quotes, mixed case and an empty password show that nothing is lowercased, trimmed or dropped;
  // the result is ignored, since only the request the backend records is checked.
  auth.Authenticate("MixedCase \"Name\"", "");

  const std::vector<HttpRequest> requests = backend.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/gpauth/v1/auth/authenticate");
  EXPECT_EQ(requests[0].authorization, "Bearer secret-token");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // Compared byte for byte: the key order (Password before Username) and the escaped inner quotes
  // are part of what is expected.
  EXPECT_EQ(requests[0].body, R"({"Password":"","Username":"MixedCase \"Name\""})");
}

// Only a wholly successful answer lets a player in; a refusal of the credentials is the service's
// word on the password, while any answer that says the service could not check them is its failure.
TEST(RemoteAuthService, OnlyAWhollySuccessfulAnswerCounts) {
  // expected lists status, account_id, access_level, message and service_failed in that order;
  // where service_failed is left out it is false, as for a refusal.
  struct Case {
    const char* name;
    int http_status;
    std::string body;
    AuthResult expected;
  };
  // A complete success answer with account id 42 and the given access level, so each case differs
  // from success in one field only.
  const auto success = [](const char* level) {
    return std::string(R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":")") +
           level + R"(","account_id":42})";
  };
  const AuthStatus internal = AuthStatus::InternalError;
  const AuthAccessLevelType invalid = AuthAccessLevelType::Invalid;
  HttpBackend backend;
  const std::string from = " from 127.0.0.1:" + std::to_string(backend.Port());
  // The HTTP status wins over the body: a 500 around a success still fails. A body status of 401
  // yields InternalError with the service's own message but no service failure. Long texts are cut
  // to kMaxAccountServiceMessageBytes and get "...": "Sup" plus 1000 e's keeps "Sup" and max-3
  // e's. When the limit would fall inside é, the cut comes before it, leaving max-1 bytes.
  const std::vector<Case> cases = {
      {"accepted",
       200,
       success("Administrator"),
       {AuthStatus::Success, 42, AuthAccessLevelType::Administrator, "Welcome"}},
      {"moderator",
       200,
       success("Moderator"),
       {AuthStatus::Success, 42, AuthAccessLevelType::Moderator, "Welcome"}},
      {"refusal passed through",
       200,
       R"({"status":200,"message":"Wrong password","auth_status":"InvalidCredentials","access_level":"Invalid","account_id":-1})",
       {AuthStatus::InvalidCredentials, -1, invalid, "Wrong password"}},
      {"HTTP 500 around status 200",
       500,
       success("God"),
       {internal, -1, invalid, "RemoteAuthService: HTTP status 500" + from, true}},
      {"HTTP 500 around a refusal",
       500,
       R"({"status":401,"message":"Bad token"})",
       {internal, -1, invalid, "RemoteAuthService: HTTP status 500" + from, true}},
      {"HTTP 503 without a body",
       503,
       "",
       {internal, -1, invalid, "RemoteAuthService: HTTP status 503" + from, true}},
      {"status 500",
       200,
       R"({"status":500,"message":"Database down"})",
       {internal, -1, invalid, "RemoteAuthService: status 500: Database down", true}},
      {"status 429",
       200,
       R"({"status":429,"message":"Slow down"})",
       {internal, -1, invalid, "RemoteAuthService: status 429: Slow down", true}},
      {"its own internal error",
       200,
       R"({"status":200,"message":"Try later","auth_status":"InternalError","access_level":"Invalid","account_id":-1})",
       {internal, -1, invalid, "RemoteAuthService: auth_status InternalError: Try later", true}},
      {"status 401", 200, R"({"status":401,"message":"Bad token"})", {internal, -1, invalid, "Bad token"}},
      {"status 401 in HTTP 401",
       401,
       R"({"status":401,"message":"Bad token"})",
       {internal, -1, invalid, "Bad token"}},
      {"unknown access level",
       200,
       success("Owner"),
       {internal, -1, invalid,
        "Caught exception: gpauth::AuthAccessLevelTypeFromString() => Invalid access level string "
        "(access_level: 'Owner')",
        true}},
      {"unknown status name",
       200,
       R"({"status":200,"message":"","auth_status":"Maybe","access_level":"God","account_id":1})",
       {internal, -1, invalid,
        "Caught exception: gpauth::AuthStatusFromString() => Invalid status string (auth_status: 'Maybe')",
        true}},
      {"a long value outside the list",
       200,
       success(("Sup" + std::string(1000, 'e') + "r").c_str()),
       {internal, -1, invalid,
        "Caught exception: gpauth::AuthAccessLevelTypeFromString() => Invalid access level string "
        "(access_level: 'Sup" +
            std::string(server::kMaxAccountServiceMessageBytes - 3, 'e') + "...')",
        true}},
      {"a long refusal",
       401,
       R"({"status":401,"message":")" + std::string(1000, 'n') + R"("})",
       {internal, -1, invalid, std::string(server::kMaxAccountServiceMessageBytes, 'n') + "...", false}},
      {"a long refusal cut before a character of several bytes",
       401,
       R"({"status":401,"message":")" + std::string(server::kMaxAccountServiceMessageBytes - 1, 'n') +
           "\u00e9" + R"("})",
       {internal, -1, invalid, std::string(server::kMaxAccountServiceMessageBytes - 1, 'n') + "...", false}},
      {"a long failure",
       200,
       R"({"status":500,"message":")" + std::string(1000, 'f') + R"("})",
       {internal, -1, invalid,
        "RemoteAuthService: status 500: " + std::string(server::kMaxAccountServiceMessageBytes, 'f') + "...",
        true}},
  };
  // One service answers every case while the backend's answer is swapped before each call, so any
  // result carried over from an earlier answer would show up as a mismatch.
  RemoteAuthService auth(EndpointOf(backend));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    backend.AnswerPosts(c.http_status, c.body);
    ExpectResult(auth.Authenticate("alice", "secret"), c.expected);
  }
}

TEST(RemoteAuthService, WithoutTimeoutsOfItsOwnASignInWaitsSecondsNotMinutes) {
  HttpBackend backend;
  const RemoteAuthService auth(EndpointOf(backend));
  // Without timeouts of its own, a sign-in gives up after 3 s of connecting or 5 s overall.
  EXPECT_EQ(auth.Timeouts().connect, std::chrono::seconds(3));
  EXPECT_EQ(auth.Timeouts().deadline, std::chrono::seconds(5));
  // No longer than what any other service call may wait.
  EXPECT_LE(auth.Timeouts().connect, server::ApiTimeouts{}.connect);
  // The connect limit may equal the general API default, but the deadline must be strictly
  // shorter.
  EXPECT_LT(auth.Timeouts().deadline, server::ApiTimeouts{}.deadline);
}

// The owner reads why the service failed and where it is: each cause in words of its own.
TEST(RemoteAuthService, EachFailureNamesItsCauseAndTheService) {
  // The four ways the backend is made to fail, one per case.
  enum class Played { NothingListening, NeverAnswers, Status500, NotJson };
  struct Case {
    const char* name;
    Played played;
    const char* message;  // {} stands for the service's address and port
  };
  const Case cases[] = {
      {"nothing listening", Played::NothingListening, "RemoteAuthService: connection refused by {}"},
      {"an answer that never comes", Played::NeverAnswers, "RemoteAuthService: no answer within 1 s from {}"},
      {"HTTP status 500", Played::Status500, "RemoteAuthService: HTTP status 500 from {}"},
      {"not JSON", Played::NotJson, "RemoteAuthService: an answer that is not JSON from {}"},
  };
  // The connect limit is long and the deadline short, so the held request ends on the 1 s deadline
  // and the message reads "within 1 s".
  const server::ApiTimeouts quick{.connect = std::chrono::seconds(10), .deadline = std::chrono::seconds(1)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpBackend backend;
    server::ApiEndpointConfig endpoint = EndpointOf(backend);
    // ReservedPort gives a port with nothing listening on it, so the connection is refused.
    if (c.played == Played::NothingListening) endpoint.port = ReservedPort();
    if (c.played == Played::NeverAnswers) backend.HoldRequests();
    // A body claiming status 200 inside HTTP 500 still counts as the HTTP failure.
    if (c.played == Played::Status500) backend.AnswerPosts(500, R"({"status":200})");
    if (c.played == Played::NotJson) backend.AnswerPosts(200, "<html>");
    // Built from the endpoint's port, not the backend's, so the refused case names the reserved
    // port it really tried.
    const std::string where = "127.0.0.1:" + std::to_string(endpoint.port);
    // fmt::runtime is needed because the message is chosen at run time; its {} becomes where.
    ExpectResult(RemoteAuthService(endpoint, quick).Authenticate("alice", "secret"),
                 {AuthStatus::InternalError, -1, AuthAccessLevelType::Invalid,
                  fmt::format(fmt::runtime(c.message), where), true});
    // Called at the end of each case, before the next case makes a backend of its own.
    backend.Release();
  }
}

}  // namespace remote_auth_service_test
}  // namespace
}  // namespace vek::test

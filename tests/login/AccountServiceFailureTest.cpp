// A failing account service is not a player guessing: neither the game port's sign-in nor the web
// API's account check counts its failures as wrong passwords, so the owner signs in the moment the
// service is well again. What she reads says the service is unavailable; the log says what the
// service answered, never the password.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "login/FailedAttemptLimiter.h"
#include "support/FreePort.h"
#include "support/HttpBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace account_service_failure_test {

constexpr const char* kUnavailableRefusal =
    "Authentication failure: the account service is unavailable; please try again in a moment";
const std::string kUnavailableAnswer =
    R"({"message":"The account service is unavailable; please try again in a moment","ok":false})";
const std::string kWelcome =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";
constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kAddress = "127.0.0.5";

// Past the point where as many wrong passwords from one address would be refused unchecked.
constexpr std::size_t kFailures = server::kMaxFailedSignInsPerAddressAndName + 2;

enum class Kind { Status500, Refused, NotJson, Deadline, OwnInternalError };

struct Failure {
  const char* name;
  Kind kind;
  // What the log's line tells of the service's answer; {} stands for the service's address and port.
  const char* answer;
};

void PrintTo(const Failure& failure, std::ostream* os) {
  *os << failure.name;
}

class AccountServiceFailure : public ::testing::TestWithParam<Failure> {
 protected:
  AccountServiceFailure() {
    WholeServerOptions options;
    options.accounts = AccountsStub::Answering;
    options.roles_stub = true;
    options.telemetry_stub = true;
    // A hanging service fails each check within a second, not the server's usual five.
    options.remote_auth_timeouts =
        server::ApiTimeouts{.connect = std::chrono::seconds(3), .deadline = std::chrono::seconds(1)};
    const Kind kind = GetParam().kind;
    options.configure = [kind, this](server::CoreServerConfig& config, WholeServer&) {
      // Tests wait on events for as long as they need; silence must not end their connections.
      config.purgatory.enabled = false;
      if (kind == Kind::Refused) config.auth.remote.apiPort = ReservedPort();
      service_port_ = static_cast<std::uint16_t>(config.auth.remote.apiPort);
    };
    server_ = std::make_unique<WholeServer>("the server of a failing account service", std::move(options));
    HttpBackend& service = server_->AnsweringAccounts();
    if (kind == Kind::Status500) service.AnswerPosts(500, "Internal Server Error");
    if (kind == Kind::NotJson) service.AnswerPosts(200, "<html>Down for maintenance</html>");
    if (kind == Kind::Deadline) service.DripAnswers();
    if (kind == Kind::OwnInternalError) {
      service.AnswerPosts(
          200,
          R"({"status":200,"message":"db down","auth_status":"InternalError","access_level":"Invalid","account_id":-1})");
    }
  }

  // What the log's line tells, with the service's address.
  std::string Answer() const {
    return fmt::format(fmt::runtime(GetParam().answer), "127.0.0.1:" + std::to_string(service_port_));
  }

  // Whether the service can be made well again: one that nothing listens for cannot.
  bool Recovers() const { return GetParam().kind != Kind::Refused; }
  void BeWell() const {
    server_->AnsweringAccounts().Release();
    server_->AnsweringAccounts().AnswerPosts(200, kWelcome);
  }

  std::string RefusalOf() const {
    auto client = server_->Connect(testclient::From(kAddress));
    try {
      testclient::SignIn(*client, "Owner", kPassword);
    } catch (const testclient::SignInRefused& refused) {
      return refused.what();
    }
    return "";
  }

  httplib::Result CheckAuth() const {
    auto client = LoopbackHttpClient(server_->Services().web_api->Port(), kAddress);
    client->set_read_timeout(std::chrono::seconds(30));
    const std::string body = nlohmann::json{{"username", "owner"}, {"password", kPassword}}.dump();
    return client->Post("/vek/api/v1/checkAuth", body, "application/json");
  }

  std::uint16_t service_port_ = 0;
  std::unique_ptr<WholeServer> server_;
};

TEST_P(AccountServiceFailure, ASignInIsRefusedAsUnavailableAndNotCountedAsAGuess) {
  for (std::size_t i = 0; i < kFailures; ++i) EXPECT_EQ(RefusalOf(), kUnavailableRefusal) << "try " << i;
  EXPECT_TRUE(
      server_->WaitForLogLine(std::string("Account service failure at the sign-in of player 'Owner':") +
                              kAddress + " - " + Answer()));
  EXPECT_EQ(server_->Log().find(kPassword), std::string::npos);
  if (!Recovers()) return;
  BeWell();
  EXPECT_EQ(RefusalOf(), "") << "the right password lets her in as soon as the service is well";
}

TEST_P(AccountServiceFailure, AnAccountCheckIsAnsweredUnavailableAndNotCountedAsAGuess) {
  for (std::size_t i = 0; i < kFailures; ++i) {
    SCOPED_TRACE("try " + std::to_string(i));
    const auto reply = CheckAuth();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->body, kUnavailableAnswer);
  }
  EXPECT_TRUE(server_->WaitForLogLine(std::string("WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '") +
                                      kAddress +
                                      "': account service failure checking user 'owner': " + Answer()));
  EXPECT_EQ(server_->Log().find(kPassword), std::string::npos);
  if (!Recovers()) return;
  BeWell();
  const auto reply = CheckAuth();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"message":"Welcome","ok":true})");
}

INSTANTIATE_TEST_SUITE_P(
    EachFailure, AccountServiceFailure,
    ::testing::Values(Failure{"Status500", Kind::Status500, "RemoteAuthService: HTTP status 500 from {}"},
                      Failure{"Refused", Kind::Refused, "RemoteAuthService: connection refused by {}"},
                      Failure{"NotJson", Kind::NotJson,
                              "RemoteAuthService: an answer that is not JSON from {}"},
                      Failure{"Deadline", Kind::Deadline, "RemoteAuthService: no answer within 1 s from {}"},
                      Failure{"OwnInternalError", Kind::OwnInternalError,
                              "RemoteAuthService: auth_status InternalError: db down"}),
    [](const ::testing::TestParamInfo<Failure>& info) { return std::string(info.param.name); });

}  // namespace account_service_failure_test
}  // namespace
}  // namespace vek::test

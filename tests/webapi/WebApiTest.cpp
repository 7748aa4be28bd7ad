// The server's web API, asked over HTTP on 127.0.0.1 as server lists and tools ask it: the server
// information, the account check with its limit on failures, and resource downloads. Accounts are
// checked by a remote authentication backend played by a small HTTP server.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <arpa/inet.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/Sha256Hex.h"
#include "login/FailedAttemptLimiter.h"
#include "support/HttpBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/ManualClock.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "webapi/WebApiHandlers.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace web_api_test {

namespace fs = std::filesystem;
using Change = std::function<void(nlohmann::json&)>;

// 2024-01-01 in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'040'672'000'000'000;
const std::string kTooMany = R"({"message":"Too many failed attempts, try again later","ok":false})";

std::string AuthAnswer(const std::string& status, const std::string& message) {
  return R"({"status":200,"message":")" + message + R"(","auth_status":")" + status +
         R"(","access_level":"Regular","account_id":7})";
}

// A whole server in a folder of its own, its telemetry played by a small HTTP server, changed
// further by change.
std::unique_ptr<WholeServer> StartServer(const fs::path& folder, const HttpBackend& telemetry,
                                         const Change& change,
                                         std::shared_ptr<const server::Clock> clock = nullptr,
                                         std::optional<std::uint16_t> web_api_port = std::nullopt) {
  server::CoreServerConfig config = WholeServerConfig(folder);
  config.telemetry.hostname = "127.0.0.1";
  config.telemetry.port = telemetry.Port();
  WholeServerOptions options;
  options.clock = std::move(clock);
  options.edit_document = change;
  options.web_api_port = web_api_port;
  return std::make_unique<WholeServer>(folder, config, "the web API server", std::move(options));
}

class WebApiTest : public ::testing::Test {
 protected:
  // A server whose accounts are checked by auth_backend_, changed further by change.
  void Start(const Change& change = {}, std::shared_ptr<const server::Clock> clock = nullptr) {
    server_.reset();
    folder_ = std::make_unique<TempFolder>();
    server_ = StartServer(
        folder_->path(), telemetry_,
        [&](nlohmann::json& config) {
          config["auth"]["method"] = "remote";
          config["auth"]["remote"]["apiUrl"] = "127.0.0.1";
          config["auth"]["remote"]["apiPort"] = auth_backend_.Port();
          if (change) change(config);
        },
        std::move(clock), 0);
    api_port_ = server_->Services().web_api->Port();
  }

  // A client whose connections come from the given loopback address.
  std::unique_ptr<httplib::Client> Client(const std::string& from = "127.0.0.1") const {
    auto client = LoopbackHttpClient(api_port_, from);
    client->set_read_timeout(std::chrono::seconds(30));
    return client;
  }

  httplib::Result CheckAuth(const std::string& body, const std::string& from = "127.0.0.1",
                            const httplib::Headers& headers = {}) const {
    return Client(from)->Post("/vek/api/v1/checkAuth", headers, body, "application/json");
  }

  static std::string Credentials(const std::string& name, const std::string& password = "secret") {
    return nlohmann::json{{"username", name}, {"password", password}}.dump();
  }

  HttpBackend auth_backend_;
  HttpBackend telemetry_;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<WholeServer> server_;
};

TEST_F(WebApiTest, ServerInfoFollowsTheSecuritySettings) {
  struct Case {
    const char* name;
    bool auth, password;
    std::string sign_up_page;
    bool verify;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"accounts over the password", true, true, "https://example.test/join", true,
       R"({"auth_sign_up_page":"https://example.test/join","description":"Races \"daily\"","is_ffa":false,)"
       R"("name":"Test","passwordProtected":false,"players":[],"security_method":"user_auth"})"},
      {"accounts without a page", true, false, "", false,
       R"({"description":"Races \"daily\"","is_ffa":true,"name":"Test","passwordProtected":false,"players":[],)"
       R"("security_method":"user_auth"})"},
      {"shared password", false, true, "https://example.test/join", true,
       R"({"description":"Races \"daily\"","is_ffa":false,"name":"Test","passwordProtected":true,"players":[],)"
       R"("security_method":"global_password"})"},
      {"open", false, false, "", false,
       R"({"description":"Races \"daily\"","is_ffa":true,"name":"Test","passwordProtected":false,"players":[],)"
       R"("security_method":"none"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start([&](nlohmann::json& config) {
      config["auth"]["enabled"] = c.auth;
      config["auth"]["signUpPage"] = c.sign_up_page;
      config["multiplayer"]["passwordProtected"] = c.password;
      config["multiplayer"]["serverName"] = "Test";
      config["multiplayer"]["serverDescription"] = "Races \"daily\"";
      config["verification"]["verifyVehicleAttributes"] = c.verify;
    });
    const auto reply = Client()->Get("/vek/api/v1/serverInfo");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/json");
    EXPECT_EQ(reply->body, c.body);
    server_.reset();
  }
}

TEST_F(WebApiTest, ServerInfoListsOnlySignedInPlayers) {
  Start([](nlohmann::json& config) { config["auth"]["enabled"] = false; });
  const auto alice = server_->Connect();
  const auto alice_id = testclient::SignIn(*alice, "alice").id;
  // Connected, never signed in.
  const auto stranger = server_->Connect();
  ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == 2; }));
  const auto bob = server_->Connect();
  const auto bob_id = testclient::SignIn(*bob, "bob").id;
  // Each holds the answer to its sign-in, so both are listed already.
  const auto reply = Client()->Get("/vek/api/v1/serverInfo");
  ASSERT_TRUE(reply);
  const nlohmann::json expected = {{{"name", "alice"}, {"uid", alice_id}},
                                   {{"name", "bob"}, {"uid", bob_id}}};
  EXPECT_EQ(nlohmann::json::parse(reply->body).at("players"), expected);
}

TEST_F(WebApiTest, CheckAuthAnswersFromTheBackend) {
  std::string parser_text;
  try {
    [[maybe_unused]] const auto never = nlohmann::json::parse("");
  } catch (const std::exception& error) {
    parser_text = error.what();
  }
  struct Case {
    const char* name;
    std::string backend_answer;
    std::string body;
    int status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"valid", AuthAnswer("Success", "Welcome"), Credentials("alice"), 200,
       R"({"message":"Welcome","ok":true})"},
      {"wrong password", AuthAnswer("InvalidCredentials", "Wrong password"), Credentials("alice", "guess"),
       200, R"({"message":"Wrong password","ok":false})"},
      {"empty body", AuthAnswer("Success", "Welcome"), "", 500,
       nlohmann::json{{"message", parser_text}, {"ok", false}}.dump()},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auth_backend_.AnswerPosts(200, c.backend_answer);
    const auto reply = CheckAuth(c.body);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/json");
    EXPECT_EQ(reply->body, c.reply);
  }
  EXPECT_EQ(auth_backend_.Posts().front().body, R"({"Password":"secret","Username":"alice"})");
}

TEST_F(WebApiTest, CheckAuthWithoutAccountsRefusesBeforeReadingTheBody) {
  Start([](nlohmann::json& config) { config["auth"]["enabled"] = false; });
  const auto reply = CheckAuth("not json at all {");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 400);
  EXPECT_EQ(reply->body, R"({"message":"GPA not active","ok":false})");
}

TEST_F(WebApiTest, FailedChecksAreLimitedPerAddress) {
  const auto clock = std::make_shared<ManualClock>(kStart);
  Start({}, clock);
  auth_backend_.AnswerPosts(200, AuthAnswer("InvalidCredentials", "Wrong password"));
  const auto status_of = [&](const std::string& name, const std::string& from) {
    const auto reply = CheckAuth(Credentials(name, "guess"), from);
    return reply ? reply->status : -1;
  };
  const std::size_t limit = server::kMaxFailedSignInsPerAddress;

  // One address trying many names.
  for (std::size_t i = 0; i < limit; ++i) EXPECT_EQ(status_of("name" + std::to_string(i), "127.0.0.2"), 200);
  const auto refused = CheckAuth(Credentials("another", "guess"), "127.0.0.2");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 429);
  EXPECT_EQ(refused->body, kTooMany);
  EXPECT_EQ(auth_backend_.Posts().size(), limit) << "a refused check does not reach the backend";
  EXPECT_EQ(status_of("another", "127.0.2.1"), 200) << "another address is not limited";

  clock->Advance(server::kFailedSignInWindow);
  EXPECT_EQ(status_of("another", "127.0.0.2"), 200) << "the window has passed";
}

TEST_F(WebApiTest, AFailedCheckLogsThePeerAddressNeverAHeaderOrThePassword) {
  Start();
  auth_backend_.AnswerPosts(200, AuthAnswer("InvalidCredentials", "Wrong password"));
  const auto reply = CheckAuth(Credentials("mallory", "hunter2"), "127.0.0.3", {{"REMOTE_ADDR", "6.6.6.6"}});
  ASSERT_TRUE(reply);
  const std::string log = server_->Log();
  EXPECT_NE(
      log.find("[warning] WebApiServer@[/vek/api/v1/checkAuth] - Remote IP '127.0.0.3' failed the account "
               "check of user 'mallory'"),
      std::string::npos)
      << log;
  EXPECT_EQ(log.find("6.6.6.6"), std::string::npos);
  EXPECT_EQ(log.find("hunter2"), std::string::npos);
}

TEST_F(WebApiTest, ResourcesAreServedByKeyOnly) {
  const std::string contents("\x00\x01 resource bytes \xff", 19);
  Start([&](nlohmann::json& config) {
    const fs::path misc = fs::path(config["resources"]["resourcesRoot"].get<std::string>()) / "misc";
    fs::create_directories(misc);
    startup_test::WriteFile(misc / "file.bin", contents);
  });
  const auto found = Client()->Get("/vek/api/v1/resources/" + Sha256Hex(contents));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->status, 200);
  EXPECT_EQ(found->body, contents);
  EXPECT_EQ(found->get_header_value("Content-Type"), "application/octet-stream");

  for (const std::string key :
       {"0123abcd", "", "../core-server.json", "..%2F..%2Fcore-server.json", "misc/file.bin"}) {
    SCOPED_TRACE(key);
    const auto reply = Client()->Get("/vek/api/v1/resources/" + key);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_EQ(reply->body, "");
  }
  EXPECT_NE(
      server_->Log().find("[error] WebApiServer@[/vek/api/v1/resources/0123abcd] - Remote IP '127.0.0.1' "
                          "requested unknown resource"),
      std::string::npos);
}

TEST_F(WebApiTest, UnknownResourceLinesAreEscapedCutAndBudgeted) {
  const auto clock = std::make_shared<ManualClock>(kStart);
  Start({}, clock);
  const auto request = [&](const std::string& key) {
    const auto reply = Client()->Get("/vek/api/v1/resources/" + key);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
  };
  // A control byte and a backslash (a line feed never matches the route), then far more than is
  // logged of a key.
  request("forged%1B[error] fake%5C" + std::string(200, 'k'));
  const std::string logged_key = "forged\\x1b[error] fake\\\\" + std::string(108, 'k');
  EXPECT_NE(server_->Log().find("[error] WebApiServer@[/vek/api/v1/resources/" + logged_key +
                                "] - Remote IP '127.0.0.1' requested unknown resource"),
            std::string::npos)
      << server_->Log();

  const std::size_t budget = server::kUnknownResourceLogsPerSecond;
  const std::size_t extra = 5;
  for (std::size_t i = 1; i < budget + extra; ++i) request("missing" + std::to_string(i));
  const auto count_lines = [&] {
    const std::string log = server_->Log();
    std::size_t lines = 0;
    for (auto at = log.find("requested unknown resource"); at != std::string::npos;
         at = log.find("requested unknown resource", at + 1)) {
      ++lines;
    }
    return lines;
  };
  EXPECT_EQ(count_lines(), budget) << "only so many lines within one second";

  clock->Advance(std::chrono::seconds(1));
  request("later");
  EXPECT_NE(server_->Log().find("[error] WebApiServer@[/vek/api/v1/resources/later] - Remote IP '127.0.0.1' "
                                "requested unknown resource (" +
                                std::to_string(extra) + " similar lines held back)"),
            std::string::npos)
      << server_->Log();
}

TEST_F(WebApiTest, APortInUseIsLoggedAndTheServerRunsOn) {
  Start();
  const std::uint16_t taken = api_port_;
  TempFolder folder;
  const auto second = StartServer(folder.path(), telemetry_, [&](nlohmann::json& config) {
    config["webapi"]["apiPort"] = taken;
    config["auth"]["enabled"] = false;
  });
  EXPECT_TRUE(second->WaitForLogLine("[error] WebApiServer: Could not bind the web API to port " +
                                     std::to_string(taken)));
  const auto client = second->Connect();
  EXPECT_NO_THROW(testclient::SignIn(*client, "still-running"));
}

}  // namespace web_api_test
}  // namespace
}  // namespace vek::test

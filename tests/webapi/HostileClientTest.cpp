// The web API against a whole server, used as hostile clients use it: bodies of any transfer
// encoding and endless heads are refused early, slow connections from one address leave the API
// to everybody else, a player name that is not UTF-8 breaks no document, and failed account checks
// are limited so that guessing stays slow while the owner on another address still gets in.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawConnection.h"
#include "core/CoreServerConfig.h"
#include "core/PlayerService.h"
#include "login/FailedAttemptLimiter.h"
#include "server/CoreServer.h"
#include "support/HttpBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace hostile_client_test {

using namespace std::chrono_literals;

const std::string kWrongPassword =
    R"({"status":200,"message":"Wrong password","auth_status":"InvalidCredentials","access_level":"Invalid","account_id":-1})";
const std::string kWelcome =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";
// A refusal must come long before this many bytes; today's whole-body reads take them all.
constexpr std::size_t kStreamPieces = 512;

struct StreamCase {
  const char* name;
  std::string head;
  // Sent kStreamPieces times, unless the server answers first; then the end.
  std::string piece;
  std::string end;
};

void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

std::string Chunk(std::size_t size) {
  char length[32];
  std::snprintf(length, sizeof length, "%zx\r\n", size);
  return length + std::string(size, 'a') + "\r\n";
}

std::string Repeated(const std::string& text, std::size_t times) {
  std::string repeated;
  for (std::size_t i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Whether the server refused the request before the client had sent it all; its answer, if any.
struct StreamOutcome {
  bool refused_early = false;
  std::string answer;
};

StreamOutcome StreamTo(std::uint16_t port, const StreamCase& c) {
  RawConnection connection(port, "127.0.0.1");
  StreamOutcome outcome;
  bool open = connection.Send(c.head);
  for (std::size_t i = 0; open && i < kStreamPieces && !connection.Answered(); ++i)
    open = connection.Send(c.piece);
  outcome.refused_early = !open || connection.Answered();
  if (!outcome.refused_early) connection.Send(c.end);
  outcome.answer = connection.ReadToEnd();
  return outcome;
}

class HostileWebApiTest : public ::testing::Test {
 protected:
  void Start(const std::function<void(server::CoreServerConfig&)>& change = {}) {
    WholeServerOptions options;
    options.roles_stub = true;
    options.telemetry_stub = true;
    options.accounts = AccountsStub::Answering;
    options.configure = [change](server::CoreServerConfig& config, WholeServer&) {
      config.purgatory.enabled = false;
      if (change) change(config);
    };
    options.web_api_port = 0;
    server_ = std::make_unique<WholeServer>("the web API server", std::move(options));
  }

  HttpBackend& AuthBackend() const { return server_->AnsweringAccounts(); }
  HttpBackend& Telemetry() const { return server_->Telemetry(); }

  std::uint16_t ApiPort() const { return server_->Services().web_api->Port(); }

  // A client whose connections come from the given loopback address.
  std::unique_ptr<httplib::Client> Client(const std::string& from = "127.0.0.1") const {
    auto client = LoopbackHttpClient(ApiPort(), from);
    client->set_connection_timeout(10s);
    client->set_read_timeout(10s);
    client->set_write_timeout(10s);
    return client;
  }

  int CheckAuth(const std::string& name, const std::string& password, const std::string& from) const {
    const auto reply = Client(from)->Post("/vek/api/v1/checkAuth",
                                          nlohmann::json{{"username", name}, {"password", password}}.dump(),
                                          "application/json");
    return reply ? reply->status : -1;
  }

  std::unique_ptr<WholeServer> server_;
};

class StreamedRequests : public HostileWebApiTest, public ::testing::WithParamInterface<StreamCase> {};

// Four clients at once, as many as took the memory before; each must be cut off early.
TEST_P(StreamedRequests, AreRefusedLongBeforeTheyEnd) {
  Start();
  AuthBackend().AnswerPosts(200, kWrongPassword);
  std::vector<std::future<StreamOutcome>> clients;
  for (int i = 0; i < 4; ++i)
    clients.push_back(std::async(std::launch::async, StreamTo, ApiPort(), GetParam()));
  for (auto& client : clients) {
    const StreamOutcome outcome = client.get();
    EXPECT_TRUE(outcome.refused_early) << outcome.answer.substr(0, 200);
    EXPECT_EQ(outcome.answer.find("HTTP/1.1 2"), std::string::npos) << outcome.answer.substr(0, 200);
    EXPECT_EQ(outcome.answer.find("HTTP/1.1 5"), std::string::npos) << outcome.answer.substr(0, 200);
  }
  EXPECT_TRUE(AuthBackend().Posts().empty());
  const auto reply = Client()->Get("/vek/api/v1/serverInfo");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

const std::string kCheckAuthHead = "POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: vek\r\n";

INSTANTIATE_TEST_SUITE_P(
    HostileWebApi, StreamedRequests,
    ::testing::Values(
        StreamCase{"ChunkedCheckAuth", kCheckAuthHead + "Transfer-Encoding: chunked\r\n\r\n",
                   Chunk(64 * 1024), "0\r\n\r\n"},
        StreamCase{"ChunkedWithoutRoute",
                   "POST /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\nTransfer-Encoding: chunked\r\n\r\n",
                   Chunk(64 * 1024), "0\r\n\r\n"},
        StreamCase{
            "HugeContentLength",
            kCheckAuthHead + "Content-Length: " + std::to_string(kStreamPieces * 64 * 1024) + "\r\n\r\n",
            std::string(64 * 1024, 'a'), ""},
        StreamCase{"EndlessHeaderLines", "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\n",
                   Repeated("X-Filler: " + std::string(1000, 'a') + "\r\n", 64), "\r\n"},
        StreamCase{"EndlessHeaderLine", "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\nX-Long: ",
                   std::string(64 * 1024, 'a'), "\r\n\r\n"},
        StreamCase{"EndlessRequestLine", "GET /vek/api/v1/serverInfo?", std::string(64 * 1024, 'a'),
                   " HTTP/1.1\r\n\r\n"}),
    [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

// Connections that send half a head and then nothing, as many as one address can open quickly.
TEST_F(HostileWebApiTest, SlowConnectionsFromOneAddressLeaveTheApiToTheOthers) {
  Start();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 64; ++i) {
    slow.push_back(std::make_unique<RawConnection>(ApiPort(), "127.0.0.3"));
    slow.back()->Send("GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: vek\r\n");
  }
  const auto reply = Client("127.0.0.2")->Get("/vek/api/v1/serverInfo");
  ASSERT_TRUE(reply) << httplib::to_string(reply.error());
  EXPECT_EQ(reply->status, 200);
}

TEST_F(HostileWebApiTest, APlayerNameThatIsNotUtf8BreaksNoDocument) {
  Start([](server::CoreServerConfig& config) { config.auth.enabled = false; });
  const std::string name = "\xff\xfe\xfd";
  const auto player = server_->Connect();
  testclient::SignIn(*player, name);
  // The player holds the answer to his sign-in, so he is listed already.
  ASSERT_EQ(server_->Services().players->CountOnlinePlayers(), 1u);

  const auto reply = Client()->Get("/vek/api/v1/serverInfo");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  const auto info = nlohmann::json::parse(reply->body, nullptr, false);
  ASSERT_FALSE(info.is_discarded()) << reply->body;
  EXPECT_EQ(info.at("players").at(0).at("name"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");

  ASSERT_TRUE(WaitFor([&] {
    for (const HttpPost& post : Telemetry().Posts()) {
      if (post.path == "/api/vek/v1/telemetry/game/server/player_connected") return true;
    }
    return false;
  })) << "the player's telemetry is sent";
  ASSERT_TRUE(server_->WaitForLogLine("Player '\\xff\\xfe\\xfd' requests handshake"));
  EXPECT_EQ(server_->Log().find(name), std::string::npos) << "no raw bytes reach the log";
}

TEST_F(HostileWebApiTest, TheLimitFoldsLetterCase) {
  Start();
  AuthBackend().AnswerPosts(200, kWrongPassword);
  for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i)
    EXPECT_EQ(CheckAuth("victim", "guess", "127.0.0.2"), 200);
  EXPECT_EQ(CheckAuth("Victim", "guess", "127.0.0.2"), 429);
  EXPECT_EQ(CheckAuth("VICTIM", "guess", "127.0.0.2"), 429);
  EXPECT_EQ(AuthBackend().Posts().size(), server::kMaxFailedSignInsPerAddressAndName);
}

// Concurrent guesses are counted before the backend is asked, so none slips past the limit while
// the others wait for their answers.
TEST_F(HostileWebApiTest, ConcurrentGuessesReachTheBackendNoMoreThanTheLimit) {
  Start();
  AuthBackend().AnswerPosts(200, kWrongPassword);
  AuthBackend().HoldRequests();
  constexpr std::size_t kGuesses = 20;
  std::atomic<std::size_t> answered{0};
  // Each guess waits for its own answer, however long the others queue behind the held ones. A
  // guess beyond what one address may have waiting is told to come back, and does, as a guesser
  // would, once another guess has had its answer and so made room.
  std::vector<std::future<void>> guesses;
  for (std::size_t i = 0; i < kGuesses; ++i) {
    guesses.push_back(std::async(std::launch::async, [&, i] {
      const auto deadline = std::chrono::steady_clock::now() + 120s;
      while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t answered_before = answered;
        auto client = Client("127.0.0.2");
        client->set_read_timeout(120s);
        const auto reply = client->Post(
            "/vek/api/v1/checkAuth",
            nlohmann::json{{"username", "victim"}, {"password", "guess" + std::to_string(i)}}.dump(),
            "application/json");
        if (reply && reply->status != 503) break;
        WaitFor([&] { return answered != answered_before; });
      }
      ++answered;
    }));
  }
  // The backend answers a full set of waiting guesses at a time, so each set is at the backend
  // together: the one that reaches the limit has guesses still waiting beside it. It ends when
  // every guess but those at the backend has its answer.
  const auto settled = [&] { return AuthBackend().Held() + answered == kGuesses; };
  while (!settled()) {
    ASSERT_TRUE(
        WaitFor([&] { return settled() || AuthBackend().Held() >= server::kBackendWaitsPerAddress; }));
    if (!settled()) AuthBackend().ReleaseHeld();
  }
  AuthBackend().Release();
  for (auto& guess : guesses) guess.get();
  EXPECT_EQ(answered, kGuesses);
  EXPECT_EQ(AuthBackend().Posts().size(), server::kMaxFailedSignInsPerAddressAndName);
}

TEST_F(HostileWebApiTest, AnOwnerOnAnotherAddressIsStillCheckedWhileTheAttackerIsLimited) {
  Start();
  AuthBackend().AnswerPosts(200, kWrongPassword);
  for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i)
    EXPECT_EQ(CheckAuth("owner", "guess", "127.0.0.2"), 200);
  EXPECT_EQ(CheckAuth("owner", "guess", "127.0.0.2"), 429) << "guessing stays slow";
  AuthBackend().AnswerPosts(200, kWelcome);
  const auto reply =
      Client("127.0.0.3")
          ->Post("/vek/api/v1/checkAuth", nlohmann::json{{"username", "owner"}, {"password", "right"}}.dump(),
                 "application/json");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, R"({"message":"Welcome","ok":true})");
}

// The game port and the web API count in one limiter: guesses cannot be split between them.
TEST_F(HostileWebApiTest, FailedSignInsOnTheGamePortCountForTheAccountCheck) {
  Start();
  AuthBackend().AnswerPosts(200, kWrongPassword);
  testclient::ClientOptions from;
  from.tcp_local_address = "127.0.0.4";
  for (std::size_t i = 0; i < server::kMaxFailedSignInsPerAddressAndName; ++i) {
    testclient::TestClient client("127.0.0.1", server_->Port(), from);
    EXPECT_THROW(testclient::SignIn(client, "victim", "guess"), testclient::SignInRefused);
  }
  EXPECT_EQ(CheckAuth("victim", "guess", "127.0.0.4"), 429);
  EXPECT_EQ(AuthBackend().Posts().size(), server::kMaxFailedSignInsPerAddressAndName);
}

}  // namespace hostile_client_test
}  // namespace
}  // namespace vek::test

#include "login/BanScenarioServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/ChatTestServer.h"
#include "support/ChildProcess.h"
#include "support/LoopbackHttpClient.h"
#include "support/OwnArrival.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "wire/packets/chat.h"
#include "wire/packets/players.h"

namespace vek::startup_test {

namespace {

constexpr const char* kEndOfAnswer = "Player 'end-of-answer' has no known alts";

}  // namespace

void MakeAccount(const fs::path& db, const std::string& name, const std::string& level) {
  test::ProgramLaunch tool;
  tool.program = VEK_ACCOUNTS_BINARY;
  tool.args = {"--db", db.string(), "create", name, "--level", level};
  tool.input = kScenarioPassword + "\n";
  const test::ProgramOutcome outcome = test::RunProgram(tool);
  ASSERT_TRUE(outcome.exited && outcome.exit_code == 0) << name;
}

std::vector<std::uint8_t> Machine(std::uint8_t which) {
  return std::vector<std::uint8_t>(16, which);
}

std::string BannedFor(const std::string& reason) {
  return "\nYou are banned from this server!\nLatest ban reason: '" + reason + "'";
}

BanScenarioServer::BanScenarioServer(const std::vector<std::pair<std::string, std::string>>& accounts)
    : BanScenarioServer(accounts, {}) {}

BanScenarioServer::BanScenarioServer(const std::vector<std::pair<std::string, std::string>>& accounts,
                                     const Prepare& prepare)
    : run_(root_.path() / "run") {
  fs::create_directory(run_);
  for (const auto& [name, level] : accounts) MakeAccount(run_ / "core-gpauth-accounts.sqlite", name, level);
  if (prepare) prepare(run_);
  roles_.AnswerGets(404, "{}");
  nlohmann::json document = DefaultDocumentOnFreePorts();
  port_ = document["multiplayer"]["gamePort"];
  web_port_ = document["webapi"]["apiPort"];
  document["roles"]["apiUrl"] = "127.0.0.1";
  document["roles"]["apiPort"] = roles_.Port();
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
  // Players who only wait between the steps stay connected.
  document["purgatory"]["enabled"] = false;
  process_ = StartServing(run_, document);
}

BanScenarioServer::~BanScenarioServer() {
  roles_.Release();
}

std::string BanScenarioServer::Log() const {
  return ReadFile(run_ / "core-server.log");
}

// The server names its port as it starts and opens it just after: a connection refused is the
// port not yet open, and is made again once it is.
std::unique_ptr<testclient::TestClient> ConnectWhenOpen(std::uint16_t port,
                                                        const testclient::ClientOptions& options) {
  std::unique_ptr<testclient::TestClient> client;
  test::WaitFor([&] {
    try {
      client = std::make_unique<testclient::TestClient>("127.0.0.1", port, options);
    } catch (const boost::system::system_error& error) {
      if (error.code() != boost::asio::error::connection_refused) throw;
    }
    return client != nullptr;
  });
  if (!client) return std::make_unique<testclient::TestClient>("127.0.0.1", port, options);
  return client;
}

std::unique_ptr<testclient::TestClient> BanScenarioServer::Connect(const std::string& address) {
  testclient::ClientOptions options = testclient::From(address);
  // Arrivals come through: a client's own is how it knows that it joined.
  options.passed_over = {packets::players::PlayerLeft::packet_type};
  return ConnectWhenOpen(port_, options);
}

// The client has its answer before the server has announced it; it is handed over once its own
// arrival has come, so that leaving then is always a player leaving the game, never one who left
// before joining. The log's line of it is no sign: the sign-ins of one address are budgeted there.
std::unique_ptr<testclient::TestClient> BanScenarioServer::SignIn(const std::string& name,
                                                                  const std::string& address,
                                                                  const std::vector<std::uint8_t>& machine,
                                                                  std::string* refusal) {
  auto client = Connect(address);
  testclient::SignedIn signed_in;
  try {
    signed_in = testclient::SignIn(*client, testclient::SignInRequest{name, kScenarioPassword, machine});
  } catch (const testclient::SignInRefused& refused) {
    if (refusal != nullptr) *refusal = refused.what();
    return nullptr;
  }
  if (!test::AwaitOwnArrival(*client, signed_in.id)) {
    ADD_FAILURE() << name << " was answered but never joined the game: " << Log();
  }
  return client;
}

// A refused client has its refusal before the server has let go of the name it claimed for the
// check: the name taken, while the test holds no client of it, is the attempt before still ending,
// and the outcome is the one after it.
std::string BanScenarioServer::Outcome(const std::string& name, const std::string& address,
                                       const std::vector<std::uint8_t>& machine) {
  const std::string taken =
      "Player with username '" + name + "' is already connected; please change your username";
  std::string refusal;
  std::unique_ptr<testclient::TestClient> client;
  EXPECT_TRUE(test::WaitFor([&] {
    client = SignIn(name, address, machine, &refusal);
    return client != nullptr || refusal != taken;
  })) << Log();
  if (!client) return refusal;
  Leave(client, name);
  return "let in";
}

void BanScenarioServer::Leave(std::unique_ptr<testclient::TestClient>& client, const std::string& name) {
  client->Close();
  client.reset();
  ASSERT_TRUE(test::WaitFor([&] { return !Listed(name); })) << Log();
}

// A failed request tells nothing, so the name counts as listed until an answer says otherwise.
bool BanScenarioServer::Listed(const std::string& name) const {
  const auto answer = test::LoopbackHttpClient(web_port_)->Get("/vek/api/v1/serverInfo");
  if (!answer || answer->status != 200) return true;
  const nlohmann::json info = nlohmann::json::parse(answer->body);
  const nlohmann::json& players = info["players"];
  return std::any_of(players.begin(), players.end(),
                     [&](const nlohmann::json& player) { return player["name"] == name; });
}

BanScenarioServer::Lines BanScenarioServer::Answer(testclient::TestClient& client, const std::string& line) {
  client.Send(packets::chat::ChatMessage{line});
  client.Send(packets::chat::ChatMessage{"/alts end-of-answer"});
  Lines answer;
  for (std::string text = test::ReadChat(client).text; text != kEndOfAnswer;
       text = test::ReadChat(client).text) {
    answer.push_back(text);
  }
  return answer;
}

}  // namespace vek::startup_test

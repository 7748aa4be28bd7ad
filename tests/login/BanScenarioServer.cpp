#include "login/BanScenarioServer.h"

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>

#include <nlohmann/json.hpp>

#include "core/DefaultConfigDocument.h"
#include "support/ChatTestServer.h"
#include "support/ChildProcess.h"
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
  document["roles"]["apiUrl"] = "127.0.0.1";
  document["roles"]["apiPort"] = roles_.Port();
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
  // Players who only wait between the steps stay connected.
  document["purgatory"]["enabled"] = false;
  WriteFile(run_ / "core-server.json", document.dump());
  Launch launch;
  launch.env["VEK_VERSIONING_URL"] = std::nullopt;
  process_ = std::make_unique<ServerProcess>(run_, launch);
  if (!process_->WaitForText(run_ / "core-server.log", kStartingUpLine)) {
    ADD_FAILURE() << "the server did not start: " << ReadFile(process_->ConsoleFile());
  }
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
  options.passed_over = {packets::players::PlayerJoined::packet_type,
                         packets::players::PlayerLeft::packet_type};
  return ConnectWhenOpen(port_, options);
}

// The client has its answer before the server has announced it; it is handed over once the server
// says it joined, so that leaving then is always a player leaving the game, never one who left
// before joining.
std::unique_ptr<testclient::TestClient> BanScenarioServer::SignIn(const std::string& name,
                                                                  const std::string& address,
                                                                  const std::vector<std::uint8_t>& machine,
                                                                  std::string* refusal) {
  auto client = Connect(address);
  const std::size_t before = Joined(name);
  try {
    testclient::SignIn(*client, testclient::SignInRequest{name, kScenarioPassword, machine});
  } catch (const testclient::SignInRefused& refused) {
    if (refusal != nullptr) *refusal = refused.what();
    return nullptr;
  }
  if (!test::WaitFor([&] { return Joined(name) > before; })) {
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
  const std::size_t before = Left(name);
  client->Close();
  client.reset();
  ASSERT_TRUE(test::WaitFor([&] { return Left(name) > before; })) << Log();
}

std::size_t BanScenarioServer::CountLines(const std::string& who, const std::string& what) const {
  std::size_t count = 0;
  const std::string log = Log();
  for (std::size_t at = log.find(who); at != std::string::npos; at = log.find(who, at + 1)) {
    const std::size_t end = log.find('\n', at);
    if (log.substr(at, end - at).find(what) != std::string::npos) ++count;
  }
  return count;
}

std::size_t BanScenarioServer::Joined(const std::string& name) const {
  return CountLines("Player '" + name + "'@", "] joined the game");
}

std::size_t BanScenarioServer::Left(const std::string& name) const {
  return CountLines("Player '" + name + "'[", "] left the game");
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

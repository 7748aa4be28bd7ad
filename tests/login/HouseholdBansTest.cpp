// A household through the real server: the administrator "boss" and the player "kid" play from one
// home address, each on a machine of its own, and boss bans kid, typed at home or from another
// address. Each client has a loopback address of its own choosing, so the server sees the
// household's one address as a real home router would show it.
#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/DefaultConfigDocument.h"
#include "support/ChatTestServer.h"
#include "support/ChildProcess.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"
#include "wire/packets/players.h"

namespace vek::startup_test {
namespace {

using Lines = std::vector<std::string>;

const std::string kHome = "127.0.0.2";
const std::string kAway = "127.0.0.3";
const std::string kElsewhere = "127.0.0.4";
const std::string kPassword = "pw";

std::vector<std::uint8_t> Machine(std::uint8_t which) {
  return std::vector<std::uint8_t>(16, which);
}
const std::vector<std::uint8_t> kBossMachine = Machine(0xB0);
const std::vector<std::uint8_t> kKidMachine = Machine(0xC1);
const std::vector<std::uint8_t> kNewMachine = Machine(0xD2);

const std::string kBanned = "\nYou are banned from this server!\nLatest ban reason: 'griefing'";

// Runs the account tool on the file with the password on its standard input.
void MakeAccount(const fs::path& db, const std::string& name, const std::string& level) {
  test::ProgramLaunch tool;
  tool.program = VEK_ACCOUNTS_BINARY;
  tool.args = {"--db", db.string(), "create", name, "--level", level};
  tool.input = kPassword + "\n";
  const test::ProgramOutcome outcome = test::RunProgram(tool);
  ASSERT_TRUE(outcome.exited && outcome.exit_code == 0) << name;
}

// The server with local accounts: boss is of level Administrator, the others Regular.
class Household : public ::testing::TestWithParam<std::string> {
 protected:
  Household() : run_(root_.path() / "run") {
    fs::create_directory(run_);
    for (const auto& [name, level] :
         std::vector<std::pair<std::string, std::string>>{{"boss", "2"}, {"kid", "0"}, {"newbie", "0"}}) {
      MakeAccount(run_ / "core-gpauth-accounts.sqlite", name, level);
    }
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

  ~Household() override { roles_.Release(); }

  std::string Log() const { return ReadFile(run_ / "core-server.log"); }

  // The server names its port as it starts and opens it just after: a connection refused is the
  // port not yet open, and is made again once it is.
  std::unique_ptr<testclient::TestClient> Connect(const std::string& address) {
    testclient::ClientOptions options = testclient::From(address);
    options.passed_over = {packets::players::PlayerJoined::packet_type,
                           packets::players::PlayerLeft::packet_type};
    std::unique_ptr<testclient::TestClient> client;
    test::WaitFor([&] {
      try {
        client = std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
      } catch (const boost::system::system_error& error) {
        if (error.code() != boost::asio::error::connection_refused) throw;
      }
      return client != nullptr;
    });
    if (!client) return std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
    return client;
  }

  // A signed-in client, or none with the refusal in refusal. The client has its answer before the
  // server has announced it; it is handed over once the server says it joined, so that leaving
  // then is always a player leaving the game, never one who left before joining.
  std::unique_ptr<testclient::TestClient> SignIn(const std::string& name, const std::string& address,
                                                 const std::vector<std::uint8_t>& machine,
                                                 std::string* refusal = nullptr) {
    auto client = Connect(address);
    const std::size_t before = Joined(name);
    try {
      testclient::SignIn(*client, testclient::SignInRequest{name, kPassword, machine});
    } catch (const testclient::SignInRefused& refused) {
      if (refusal != nullptr) *refusal = refused.what();
      return nullptr;
    }
    if (!test::WaitFor([&] { return Joined(name) > before; })) {
      ADD_FAILURE() << name << " was answered but never joined the game: " << Log();
    }
    return client;
  }

  // The refusal text, or "let in". A refused client has its refusal before the server has let go of
  // the name it claimed for the check: the name taken, while this test holds no client of it, is the
  // attempt before still ending, and the outcome is the one after it.
  std::string Outcome(const std::string& name, const std::string& address,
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

  // Closes the client and waits until the server has let the name go.
  void Leave(std::unique_ptr<testclient::TestClient>& client, const std::string& name) {
    const std::size_t before = Left(name);
    client->Close();
    client.reset();
    ASSERT_TRUE(test::WaitFor([&] { return Left(name) > before; })) << Log();
  }

  // How many of the log's lines about the name ("Player 'name'" and what follows) say what.
  std::size_t CountLines(const std::string& who, const std::string& what) const {
    std::size_t count = 0;
    const std::string log = Log();
    for (std::size_t at = log.find(who); at != std::string::npos; at = log.find(who, at + 1)) {
      const std::size_t end = log.find('\n', at);
      if (log.substr(at, end - at).find(what) != std::string::npos) ++count;
    }
    return count;
  }

  // How many times the name has joined the game, as the log says.
  std::size_t Joined(const std::string& name) const {
    return CountLines("Player '" + name + "'@", "] joined the game");
  }

  // How many times the name has left the game, as the log says.
  std::size_t Left(const std::string& name) const {
    return CountLines("Player '" + name + "'[", "] left the game");
  }

  // The next packet of the type, passing over the others.
  template <class Body>
  static Body Next(testclient::TestClient& client) {
    for (;;) {
      const auto packet = client.Receive();
      if (!packet) throw std::runtime_error("no such packet arrived");
      if (packet->Type() == Body::packet_type) return packet->Decode<Body>();
    }
  }

  // The command's answer: every chat line before the answer to a marker command sent after it.
  static Lines Answer(testclient::TestClient& client, const std::string& line) {
    client.Send(packets::chat::ChatMessage{line});
    client.Send(packets::chat::ChatMessage{"/alts end-of-answer"});
    Lines answer;
    for (std::string text = test::ReadChat(client).text; text != "Player 'end-of-answer' has no known alts";
         text = test::ReadChat(client).text) {
      answer.push_back(text);
    }
    return answer;
  }

  TempFolder root_;
  fs::path run_;
  std::uint16_t port_ = 0;
  test::HttpBackend roles_;
  test::HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

TEST_P(Household, ABanOfTheKidKeepsOutTheKidAndNobodyElseAtHome) {
  const std::string typed_from = GetParam();
  auto boss = SignIn("boss", kHome, kBossMachine);
  ASSERT_NE(boss, nullptr) << Log();
  auto kid = SignIn("kid", kHome, kKidMachine);
  ASSERT_NE(kid, nullptr) << Log();
  if (typed_from != kHome) {
    Leave(boss, "boss");
    boss = SignIn("boss", typed_from, kBossMachine);
    ASSERT_NE(boss, nullptr) << Log();
  }

  // Her own: her name, the home address (and the other one when she typed from there), her machine.
  const std::string own = typed_from == kHome ? "names [boss], 1 address(es), 1 machine(s)"
                                              : "names [boss], 2 address(es), 1 machine(s)";
  EXPECT_EQ(Answer(*boss, "/alts kid"), (Lines{"Player 'kid' has 1 alts: [boss]",
                                               "Left out of a /ban of this identity as your own (a ban never "
                                               "reaches the administrator who types it): " +
                                                   own}));
  EXPECT_EQ(Answer(*boss, "/ban kid griefing"),
            (Lines{"Succesfully performed IS/Dravlok on identity 'kid' - 2 ban records added",
                   "Names banned: [kid]",
                   "Left out as your own (a ban never reaches the administrator who types it): " + own}));
  EXPECT_EQ(Next<packets::core::NotifyDisconnect>(*kid).reason, "IS/Dravlok invoked");
  EXPECT_TRUE(kid->WaitClosed());
  EXPECT_TRUE(test::WaitFor([&] {
    return Log().find("Disconnected player 'kid': IS/Dravlok invoked") != std::string::npos;
  })) << Log();
  Leave(boss, "boss");

  struct Case {
    const char* who;
    std::string name, address;
    std::vector<std::uint8_t> machine;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"boss at home", "boss", kHome, kBossMachine, "let in"},
      {"kid at home", "kid", kHome, kKidMachine, kBanned},
      {"kid elsewhere on a new machine", "kid", kElsewhere, kNewMachine, kBanned},
      {"kid in other letters", "KID", kElsewhere, kNewMachine, kBanned},
      {"someone new at home", "newbie", kHome, kNewMachine, "let in"},
      {"someone new on kid's machine", "newbie", kElsewhere, kKidMachine, kBanned},
      {"boss where she typed the ban", "boss", typed_from, kBossMachine, "let in"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.who);
    EXPECT_EQ(Outcome(c.name, c.address, c.machine), c.outcome) << Log();
  }
}

INSTANTIATE_TEST_SUITE_P(TypedFrom, Household, ::testing::Values(kHome, kAway),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param == kHome ? std::string("AtHome") : std::string("Away");
                         });

}  // namespace
}  // namespace vek::startup_test

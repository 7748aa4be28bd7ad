// The real server binary whose console is a pipe that nobody reads, as a supervisor, a container
// runtime or a `| tee` that stopped reading leaves it: players still sign in and chat, the log file
// still gets every line, the stop still ends, and once the console is read again it says how many
// lines it had to leave out.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/CoreLimits.h"
#include "core/DefaultConfigDocument.h"
#include "support/ChatTestServer.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"

namespace vek::startup_test {
namespace {
namespace console_nobody_reads_test {

using nlohmann::json;
using test::WaitFor;

// Generous: the start, under sanitizers on a loaded machine, of a server that waits on nothing.
constexpr std::chrono::seconds kStartWithin{60};

const std::string kLog = "core-server.log";
const std::string kDroppedNoteStart = "The console could not take ";

// Three players behind each of ten addresses: a café's worth, each within its chat allowance.
constexpr std::size_t kPlayers = 30;
constexpr std::size_t kPlayersPerAddress = 3;
// Rounds of one long line from every player: within each player's and each address's chat
// allowance even when all are sent within one second.
constexpr std::size_t kMaxRounds = 8;
constexpr std::size_t kLineLength = 480;
static_assert(kMaxRounds * kLineLength <= server::kRelayBytesPerSecond);
static_assert(kMaxRounds <= server::kRelayLinesPerSecond);
static_assert(kMaxRounds * kLineLength * kPlayersPerAddress <= server::kAddressRelayBytesPerSecond);

// The real server, anyone signing in by name, its console a pipe nobody reads until told.
class HeldConsoleServer {
 public:
  HeldConsoleServer() : run_(root_.path() / "run") {
    fs::create_directory(run_);
    roles_.AnswerGets(404, "{}");
    json document = DefaultDocumentOnFreePorts();
    port_ = document["multiplayer"]["gamePort"];
    document["auth"]["enabled"] = false;
    document["roles"]["apiUrl"] = "127.0.0.1";
    document["roles"]["apiPort"] = roles_.Port();
    document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
    document["purgatory"]["enabled"] = false;
    Launch launch;
    launch.holdConsole = true;
    process_ = StartServing(run_, document, launch);
  }
  ~HeldConsoleServer() { roles_.Release(); }
  HeldConsoleServer(const HeldConsoleServer&) = delete;
  HeldConsoleServer& operator=(const HeldConsoleServer&) = delete;

  std::string Log() const { return ReadFile(run_ / kLog); }
  std::size_t LogSize() const { return fs::file_size(run_ / kLog); }
  ServerProcess& Process() { return *process_; }

  std::unique_ptr<testclient::TestClient> Connect(const std::string& address) {
    std::unique_ptr<testclient::TestClient> client;
    EXPECT_TRUE(WaitFor([&] {
      try {
        client = std::make_unique<testclient::TestClient>("127.0.0.1", port_, testclient::From(address));
        return true;
      } catch (const std::exception&) {
        return false;
      }
    }));
    return client;
  }

 private:
  TempFolder root_;
  fs::path run_;
  std::uint16_t port_ = 0;
  test::HttpBackend roles_;
  test::HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

struct Player {
  std::string name;
  std::string address;
  std::unique_ptr<testclient::TestClient> client;
};

std::string LineOf(const Player& player, std::size_t round) {
  std::string line = fmt::format("round {} from {} ", round, player.name);
  line.resize(kLineLength, 'x');
  return line;
}

// Reads the player's chat until every line of the round has reached it.
void AwaitRound(Player& reader, const std::vector<Player>& players, std::size_t round) {
  std::set<std::string> missing;
  for (const Player& player : players) missing.insert(LineOf(player, round));
  while (!missing.empty()) missing.erase(test::ReadChat(*reader.client).text);
}

TEST(ConsoleNobodyReads, PlayersSignInAndChatTheFileKeepsEveryLineAndTheConsoleSaysWhatItLeftOut) {
  HeldConsoleServer server;
  ASSERT_GT(server.Process().FillHeldConsole(), 0u);
  const std::size_t log_at_fill = server.LogSize();

  // Every sign-in is answered within the client's usual wait, each writing its lines to the log.
  std::vector<Player> players;
  for (std::size_t i = 0; i < kPlayers; ++i) {
    Player player{fmt::format("p{}", i), fmt::format("127.0.0.{}", 10 + i / kPlayersPerAddress), nullptr};
    player.client = server.Connect(player.address);
    ASSERT_NE(player.client, nullptr);
    ASSERT_NO_THROW(testclient::SignIn(*player.client, player.name)) << player.name << "\n" << server.Log();
    players.push_back(std::move(player));
  }

  // Chat is relayed to everyone, round after round, until the log has grown past all that the
  // console may hold unread.
  std::size_t rounds = 0;
  while (server.LogSize() - log_at_fill <= server::kConsoleQueuedBytesMax + 4096) {
    ASSERT_LT(rounds, kMaxRounds) << "the chat did not grow the log as expected\n" << server.Log();
    for (Player& player : players) player.client->Send(packets::chat::ChatMessage{LineOf(player, rounds)});
    for (Player& player : players) {
      ASSERT_NO_THROW(AwaitRound(player, players, rounds)) << player.name << " round " << rounds;
    }
    ++rounds;
  }

  // The file has every line.
  const std::string log = server.Log();
  for (const Player& player : players) {
    EXPECT_NE(log.find(fmt::format("] [info] [{}@", player.name)), std::string::npos) << player.name;
    for (std::size_t round = 0; round < rounds; ++round) {
      EXPECT_EQ(Count(log, "] " + LineOf(player, round) + "\n"), 1u) << player.name << " round " << round;
    }
  }

  // Read again, the console says what it left out, once.
  server.Process().ReadHeldConsole();
  ASSERT_TRUE(server.Process().WaitForText(server.Process().ConsoleFile(), "left them out"))
      << ReadFile(server.Process().ConsoleFile()).substr(0, 4096);
  const std::string console = ReadFile(server.Process().ConsoleFile());
  EXPECT_EQ(Count(console, kDroppedNoteStart), 1u);
  const std::size_t note = console.find(kDroppedNoteStart);
  const std::size_t dropped = std::stoul(console.substr(note + kDroppedNoteStart.size()));
  EXPECT_GT(dropped, 0u);
  EXPECT_LT(dropped, Count(log, "\n"));
  EXPECT_NE(console.find(
                "] [warning] " + kDroppedNoteStart + std::to_string(dropped) +
                " log lines at once and left them out; the log file keeps every line while it has room.\n"),
            std::string::npos);
  // What it held, it wrote whole before the note: lines the file has too (two threads' lines may
  // reach the two in either order). The test's filler may sit between the last lines of the start,
  // which the console's thread was still writing, and no line begins with it.
  const std::size_t filled = console.find(std::string(256, '.'));
  ASSERT_NE(filled, std::string::npos);
  const std::size_t note_line = console.rfind('\n', note) + 1;
  ASSERT_LT(filled, note_line);
  std::istringstream held(console.substr(filled, note_line - filled));
  std::size_t held_lines = 0;
  for (std::string line; std::getline(held, line);) {
    line.erase(0, line.find_first_not_of('.'));
    if (line.empty() || line.find_first_not_of('.') == std::string::npos) continue;
    EXPECT_NE(log.find(line + "\n"), std::string::npos) << line;
    ++held_lines;
  }
  EXPECT_GT(held_lines, 0u);
}

TEST(ConsoleNobodyReads, TheStopEndsAndTheFileGetsTheLastLine) {
  HeldConsoleServer server;
  ASSERT_GT(server.Process().FillHeldConsole(), 0u);
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal << "\n" << server.Log();
  EXPECT_EQ(outcome.exitCode, 0);
  EXPECT_TRUE(LastLine(server.Log()).ends_with("] [info] VEK Server stopped with exit code 0"))
      << server.Log();
}

TEST(ConsoleNobodyReads, AFirstStartInAFreshFolderServesAndStopsBesideAConsoleFullFromTheStart) {
  TempFolder root;
  const fs::path run = root.path() / "run";
  fs::create_directory(run);
  test::HttpBackend telemetry;
  // Local accounts, as a fresh folder's first start has them: their table is made, and said so.
  json document = DefaultDocumentOnFreePorts();
  document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry.Port()}};
  const std::uint16_t api_port = document["webapi"]["apiPort"];
  WriteFile(run / "core-server.json", document.dump());
  Launch launch;
  launch.holdConsole = true;
  launch.fillConsole = true;
  ServerProcess process(run, launch);

  EXPECT_TRUE(WaitFor(
      [&] {
        httplib::Client client("127.0.0.1", api_port);
        client.set_connection_timeout(std::chrono::seconds(2));
        client.set_read_timeout(std::chrono::seconds(5));
        const auto reply = client.Get("/vek/api/v1/serverInfo");
        return (reply && reply->status == 200) || !process.Running();
      },
      kStartWithin))
      << "the web API never answered\n"
      << ReadFile(run / kLog);
  EXPECT_TRUE(process.Running()) << ReadFile(run / kLog);
  ASSERT_EQ(::kill(process.Pid(), SIGTERM), 0);
  const Outcome outcome = process.Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal << "\n" << ReadFile(run / kLog);
  EXPECT_EQ(outcome.exitCode, 0);
  const std::string log = ReadFile(run / kLog);
  EXPECT_EQ(Count(log, "] MIGRATION: Migrated table 'accounts' - new table created\n"), 1u) << log;
  EXPECT_TRUE(LastLine(log).ends_with("] [info] VEK Server stopped with exit code 0")) << log;
}

}  // namespace console_nobody_reads_test
}  // namespace
}  // namespace vek::startup_test

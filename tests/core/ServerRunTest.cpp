// The real server binary serving on its game port: the order in which it builds its services,
// the open port, a port that is taken, connections that come and go, and a thousand of them.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/DefaultConfigDocument.h"
#include "core/InProcessServer.h"
#include "support/ChildProcess.h"
#include "support/SanitizerBuild.h"
#include "support/ServerProcess.h"
#include "testclient/TestClient.h"

namespace vek::startup_test {
namespace {
namespace server_run_test {

using nlohmann::json;
using test::kSanitizerMemoryFactor;
using test::OpenDescriptorsOf;
using test::WaitFor;

// What a thousand connections may leave of resident memory behind them, allocator noise only.
constexpr std::size_t kStrayObjectsGrowthKiB = 2048;

const std::string kConfig = "core-server.json";
const std::string kLog = "core-server.log";

// A server in a fresh folder on a free port, its configuration changed as asked.
class RunningServer {
 public:
  explicit RunningServer(const std::function<void(json&)>& change = {},
                         std::optional<std::uint16_t> port = {}, Launch launch = {})
      : run_(root_.path() / "run") {
    fs::create_directory(run_);
    // A web API port of its own: on the default one, servers of tests running beside this one
    // would take it first, and this server would run without the web API's threads.
    json document = DefaultDocumentOnFreePorts();
    if (port) document["multiplayer"]["gamePort"] = *port;
    port_ = document["multiplayer"]["gamePort"];
    api_port_ = document["webapi"]["apiPort"];
    if (change) change(document);
    WriteFile(run_ / kConfig, document.dump(4));
    process_ = std::make_unique<ServerProcess>(run_, launch);
  }

  // Waits until the server listens for TCP and UDP; false when it ends first.
  bool WaitListening() {
    return WaitFor([this] { return test::GamePortOpen(port_) || !process_->Running(); },
                   std::chrono::seconds(60)) &&
           process_->Running();
  }

  std::string Log() const { return ReadFile(run_ / kLog); }
  // Waits until the log holds text.
  bool WaitForLog(const std::string& text) {
    return WaitFor([&] { return Log().find(text) != std::string::npos; }, std::chrono::seconds(30));
  }
  std::uint16_t Port() const { return port_; }
  // Waits until the web API answers: its worker threads start only once it listens.
  bool WaitWebApiAnswers() const {
    return WaitFor(
        [this] {
          httplib::Client client("127.0.0.1", api_port_);
          client.set_connection_timeout(std::chrono::seconds(2));
          const auto reply = client.Get("/vek/api/v1/serverInfo");
          return reply && reply->status == 200;
        },
        std::chrono::seconds(60));
  }
  ServerProcess& Process() { return *process_; }
  const fs::path& Folder() const { return run_; }

 private:
  TempFolder root_;
  fs::path run_;
  std::uint16_t port_;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<ServerProcess> process_;
};

std::size_t CountEntries(const fs::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++n;
  return n;
}

// Resident memory of the process in KiB.
std::size_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

// The lines of the log that contain text, in order.
std::vector<std::string> LinesWith(const std::string& log, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) lines.push_back(line.substr(line.find(text) + text.size()));
  }
  return lines;
}

// From another loopback address when given: a different peer to the server.
void ConnectAndClose(std::uint16_t port, const char* from = nullptr) {
  boost::asio::io_context io;
  boost::asio::ip::tcp::socket socket(io);
  if (from != nullptr) {
    socket.open(boost::asio::ip::tcp::v4());
    socket.bind({boost::asio::ip::make_address(from), 0});
  }
  socket.connect({boost::asio::ip::make_address("127.0.0.1"), port});
}

TEST(ServerRun, BuildsItsServicesInOrderAndOpensTheGamePort) {
  RunningServer server;
  ASSERT_TRUE(server.WaitListening()) << server.Log();
  const std::string log = server.Log();

  const std::vector<std::string> created = {
      "vek::server::NetworkService",      "vek::server::CommandService",
      "vek::server::BanService",          "vek::server::TelemetryService",
      "vek::server::PlayerService",       "vek::server::LobbyService",
      "vek::server::SyncBroadcaster",     "vek::server::TimesyncSystem",
      "vek::server::ResourceService",     "vek::server::WebApiServer",
      "vek::server::ChatService",         "vek::server::SpeedtrapManager",
      "vek::server::VerificationService", "vek::server::AnnouncementService",
      "vek::server::RoleService",         "vek::server::IdentityService",
      "vek::career::RemoteCareerService", "vek::server::OnlineCareerService",
      "vek::server::DialogService",       "vek::watchdog::WatchdogBridge",
      "vek::server::ConnectionPurgatory", "vek::server::DeveloperCommandModule",
      "vek::server::AdminCommandModule",
  };
  EXPECT_EQ(LinesWith(log, "[info] vek::ServiceInjector => Created "), created) << log;
  EXPECT_EQ(LinesWith(log, "[info] vek::CoreServer => Loaded command module "),
            (std::vector<std::string>{"'Developer Commands'", "'Administrative Commands'"}));
  EXPECT_LT(log.find("Loaded command module 'Administrative Commands'"), log.find(kStartingUpLine));
  EXPECT_EQ(log.find("Client packets without a handler"), std::string::npos)
      << "every client packet is handled";
  EXPECT_NE(log.find("[info] " + kStartingUpLine + std::to_string(server.Port())), std::string::npos) << log;

  // TCP: a client connects; UDP: the port is taken.
  EXPECT_NO_THROW(testclient::TestClient("127.0.0.1", server.Port()));
  EXPECT_TRUE(test::GamePortOpen(server.Port()));
  // What the default configuration needs is laid out in the folder.
  for (const char* folder : {"resources/scripts", "resources/game", "resources/misc"}) {
    EXPECT_TRUE(fs::is_directory(server.Folder() / folder)) << folder;
  }
}

TEST(ServerRun, WithoutThePurgatoryThereIsNoTimeOutThreadAndNoTimeOut) {
  std::size_t threads[2] = {};
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled ? "enabled" : "disabled");
    RunningServer server([&](json& d) {
      d["purgatory"]["enabled"] = enabled;
      d["purgatory"]["timeoutSeconds"] = 1;
    });
    ASSERT_TRUE(server.WaitListening()) << server.Log();
    ASSERT_TRUE(server.WaitWebApiAnswers()) << server.Log();
    threads[enabled ? 0 : 1] = CountEntries("/proc/" + std::to_string(server.Process().Pid()) + "/task");
    EXPECT_EQ(server.Log().find("ConnectionPurgatory") != std::string::npos, enabled);

    testclient::TestClient silent("127.0.0.1", server.Port());
    // Enabled: dropped within two time-outs; disabled: still there after four.
    silent.SetTimeout(std::chrono::seconds(4));
    EXPECT_EQ(silent.WaitClosed(), enabled);
  }
  EXPECT_EQ(threads[0], threads[1] + 1) << "the time-out thread is the only difference";
}

// The career backend, played by a small HTTP server on 127.0.0.1 that answers the stock list.
class CareerBackend {
 public:
  CareerBackend(int status, std::string body) : status_(status), body_(std::move(body)) {
    server_.Get("/api/vek/career/v1/cars/stock",
                [this](const httplib::Request& request, httplib::Response& response) {
                  {
                    std::lock_guard lock(mutex_);
                    categories_ = request.get_param_value("categories");
                    token_ = request.get_header_value("Authorization");
                  }
                  response.status = status_;
                  response.set_content(body_, "application/json");
                });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    WaitFor([this] { return server_.is_running(); });
  }
  ~CareerBackend() {
    server_.stop();
    thread_.join();
  }
  int Port() const { return port_; }
  std::pair<std::string, std::string> Request() {
    std::lock_guard lock(mutex_);
    return {categories_, token_};
  }

 private:
  httplib::Server server_;
  int status_;
  std::string body_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::string categories_;
  std::string token_;
};

TEST(ServerRun, TheCareerCommandsLoadOnlyWhenTheStockListCouldBeFetched) {
  struct Case {
    std::string name;
    int status;
    std::string body;
    std::vector<std::string> lines;  // in this order
    std::size_t modules;
  };
  const std::vector<Case> cases = {
      {"stock list",
       200,
       R"({"vehicles": [{"id": 1, "model": "carA", "customization": "AAEC", "category": "default", "price": 100},
                        {"id": 7, "model": "carB", "customization": "", "category": "default", "price": 25000}]})",
       {"[info] vek::OnlineCareerService => Activated",
        "[info] vek::OnlineCareerService => Loaded 2 stock vehicles:", "[info]     [1] carA ($100)",
        "[info]     [7] carB ($25000)",
        "[info] vek::CoreServer => Loaded command module 'Online Career Commands'"},
       3},
      {"refused",
       401,
       R"({"message": "bad token"})",
       {"[info] vek::OnlineCareerService => Activated",
        "[error] vek::OnlineCareerService => Failed to get stock cars (error=Unauthorized message='bad "
        "token') - "
        "disabling online career."},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CareerBackend backend(c.status, c.body);
    RunningServer server([&](json& d) {
      d["career"]["enabled"] = true;
      d["career"]["hostname"] = "127.0.0.1";
      d["career"]["port"] = backend.Port();
      d["career"]["apiToken"] = "career-token";
    });
    ASSERT_TRUE(server.WaitListening()) << server.Log();
    const std::string log = server.Log();
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      const std::size_t found = log.find(line, at);
      ASSERT_NE(found, std::string::npos) << line << "\n" << log;
      at = found + line.size();
    }
    EXPECT_EQ(LinesWith(log, "Loaded command module").size(), c.modules);
    EXPECT_EQ(backend.Request(), (std::pair<std::string, std::string>{R"(["default"])", "career-token"}));
  }
}

TEST(ServerRun, ASecondServerOnTheSamePortExitsWithAnError) {
  RunningServer first;
  ASSERT_TRUE(first.WaitListening()) << first.Log();
  RunningServer second({}, first.Port());
  const Outcome outcome = second.Process().Wait();
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_NE(second.Log().find("[error] VEK server caught exception: 'game TCP port " +
                              std::to_string(first.Port()) + ": bind: Address already in use'"),
            std::string::npos)
      << second.Log();
  EXPECT_TRUE(first.Process().Running());
}

// The game's datagrams need the port too: a program holding only its UDP side is named as such.
TEST(ServerRun, AGamePortWhoseUdpSideIsTakenIsNamedAsSuch) {
  boost::asio::io_context io;
  // Reserved, so that no other socket of the tests beside this one holds its TCP side.
  const std::uint16_t taken = test::ReservedPort();
  boost::asio::ip::udp::socket holder(io, {boost::asio::ip::udp::v4(), taken});
  RunningServer server({}, taken);
  const Outcome outcome = server.Process().Wait();
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_NE(server.Log().find("[error] VEK server caught exception: 'game UDP port " + std::to_string(taken) +
                              ": bind: Address already in use'"),
            std::string::npos)
      << server.Log();
}

// Every file under folder, by its path there, with its content.
std::map<std::string, std::string> FilesIn(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadFile(entry.path());
  }
  return files;
}

// The names of the files that are new, gone or changed from before to after.
std::vector<std::string> Differences(const std::map<std::string, std::string>& before,
                                     const std::map<std::string, std::string>& after) {
  std::vector<std::string> names;
  for (const auto& [name, content] : after) {
    const auto was = before.find(name);
    if (was == before.end() || was->second != content) names.push_back(name);
  }
  for (const auto& [name, content] : before) {
    if (after.count(name) == 0) names.push_back(name);
  }
  return names;
}

// scripts/run twice: the second start must not write into the first server's log, databases or
// configuration, and must say why it does not start.
TEST(ServerRun, ASecondStartInTheSameFolderLeavesTheFirstServersFilesAsTheyAre) {
  RunningServer first;
  ASSERT_TRUE(first.WaitListening()) << first.Log();
  ASSERT_TRUE(first.WaitForLog(kStartingUpLine)) << first.Log();
  const std::map<std::string, std::string> before = FilesIn(first.Folder());

  ServerProcess second(first.Folder(), Launch{});
  const Outcome outcome = second.Wait();
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_NE(outcome.console.find("A server (pid " + std::to_string(first.Process().Pid()) +
                                 ") already runs in " + fs::canonical(first.Folder()).string()),
            std::string::npos)
      << outcome.console;
  EXPECT_EQ(Differences(before, FilesIn(first.Folder())), std::vector<std::string>{}) << first.Log();
  EXPECT_TRUE(first.Process().Running());
}

// Started as `vek-server >&- 2>&-` (some supervisors and nohup set-ups do): the first files it
// opens would take the closed descriptors, and its console lines would go into them.
class StartedWithClosedDescriptors : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(StartedWithClosedDescriptors, TheLockFileHoldsOnlyItsPidAndASecondStartNamesIt) {
  Launch closed;
  closed.closedDescriptors = GetParam();
  RunningServer first({}, {}, closed);
  ASSERT_TRUE(first.WaitListening()) << first.Log();
  ASSERT_TRUE(first.WaitForLog(kStartingUpLine)) << first.Log();
  const std::string pid = std::to_string(first.Process().Pid());
  EXPECT_EQ(ReadFile(first.Folder() / "vek-server.lock"), pid + "\n");
  // Nor does any other file it opened take the console's lines.
  for (const auto& [name, content] : FilesIn(first.Folder())) {
    if (name != kLog) EXPECT_EQ(content.find("Initializing..."), std::string::npos) << name;
  }

  ServerProcess second(first.Folder(), Launch{});
  const Outcome outcome = second.Wait();
  ASSERT_TRUE(outcome.exited) << outcome.console;
  EXPECT_NE(outcome.exitCode, 0);
  EXPECT_NE(outcome.console.find("A server (pid " + pid + ") already runs in "), std::string::npos)
      << outcome.console;
  EXPECT_EQ(ReadFile(first.Folder() / "vek-server.lock"), pid + "\n");
  EXPECT_TRUE(first.Process().Running());
}

INSTANTIATE_TEST_SUITE_P(ServerRun, StartedWithClosedDescriptors,
                         ::testing::Values(std::vector<int>{1, 2}, std::vector<int>{0, 1, 2}),
                         [](const auto& info) {
                           return info.param.front() == 0 ? "AllThree" : "OutputAndErrors";
                         });

TEST(ServerRun, AClientThatConnectsAndClosesIsLoggedAndTheNextGetsTheNextId) {
  RunningServer server;
  ASSERT_TRUE(server.WaitListening()) << server.Log();
  for (const int id : {1, 2}) {
    SCOPED_TRACE(id);
    const std::size_t from = server.Log().size();
    ConnectAndClose(server.Port());
    const std::string line = "[warning] Client [id=" + std::to_string(id) + "] disconnected with errcode ";
    ASSERT_TRUE(server.WaitForLog(line)) << server.Log().substr(from);
    const std::string log = server.Log();
    const std::size_t incoming = log.find("[info] New incoming connection", from);
    ASSERT_NE(incoming, std::string::npos);
    EXPECT_LT(incoming, log.find(line, from));
    EXPECT_TRUE(std::regex_search(log.substr(log.find(line, from)), std::regex("^[^\n]*errcode [0-9]+\n")));
  }
  EXPECT_EQ(server.Log().find("Removing connection"), std::string::npos);
}

TEST(ServerRun, AThousandConnectionsComeAndGoWithoutAStrayObject) {
  Launch launch;
  // Freed memory goes back to use at once, so that growth shows what is kept.
  const char* asan = std::getenv("ASAN_OPTIONS");
  launch.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0:detect_leaks=0";
  RunningServer server({}, {}, launch);
  ASSERT_TRUE(server.WaitListening()) << server.Log();
  const pid_t pid = server.Process().Pid();

  int cycles = 0;
  // The lines of one address are budgeted: the last connection of a run comes from an address of
  // its own, whose line is written.
  const auto run = [&](int n, const char* last_from) {
    for (int i = 0; i < n - 1; ++i) ConnectAndClose(server.Port());
    ConnectAndClose(server.Port(), last_from);
    cycles += n;
    ASSERT_TRUE(server.WaitForLog("Client [id=" + std::to_string(cycles) + "] disconnected"));
  };
  run(1000, "127.0.0.2");  // the allocators settle
  const std::size_t fds_before = OpenDescriptorsOf(pid);
  const std::size_t memory_before = ResidentKiB(pid);
  run(1000, "127.0.0.3");
  // A connection's socket closes a moment after its line is written, and an earlier connection's
  // end may be handled after a later one's: the count comes back, not at once.
  EXPECT_TRUE(WaitFor([&] { return OpenDescriptorsOf(pid) <= fds_before; }))
      << "every socket is closed again: " << OpenDescriptorsOf(pid) << " open, " << fds_before << " before";
  const std::size_t memory_after = ResidentKiB(pid);
  // A connection object that stayed would take a few KiB with its stream and components, so a
  // thousand of them would pass this.
  EXPECT_LT(memory_after, memory_before + kStrayObjectsGrowthKiB * kSanitizerMemoryFactor)
      << memory_before << " KiB before, " << memory_after << " after";
}

TEST(ServerRun, AFailedAcceptIsRetriedAfterAPause) {
  // Few descriptors to spare: once they are taken by clients, accepting the next one fails for as
  // long as they stay.
  Launch launch;
  std::size_t in_use = 0;
  {
    RunningServer probe;
    ASSERT_TRUE(probe.WaitListening()) << probe.Log();
    in_use = OpenDescriptorsOf(probe.Process().Pid());
  }
  launch.openFilesLimit = in_use + 4;
  // UndefinedBehaviorSanitizer checks an object's type by writing it to a pipe it opens; with no
  // descriptor left that fails and it reports a sound object as a bad one (no suppression applies,
  // as it cannot read the type either). This server's descriptors run out on purpose: such a report
  // is written but does not end it.
  launch.env["UBSAN_OPTIONS"] = "halt_on_error=0";
  RunningServer server({}, {}, launch);
  ASSERT_TRUE(server.WaitListening()) << server.Log();

  const std::string failed = "[warning] vek::CoreServer.RunLoop() => accept() failed: 'Too many open files'";
  std::vector<std::unique_ptr<testclient::TestClient>> clients;
  while (clients.size() < 16 && server.Log().find(failed) == std::string::npos) {
    clients.push_back(std::make_unique<testclient::TestClient>("127.0.0.1", server.Port()));
    WaitFor([&] {
      return LinesWith(server.Log(), "New incoming connection").size() == clients.size() ||
             server.Log().find(failed) != std::string::npos;
    });
  }
  ASSERT_TRUE(server.WaitForLog(failed)) << server.Log();
  const auto start = std::chrono::steady_clock::now();
  const std::size_t at_start = LinesWith(server.Log(), failed).size();
  // It keeps trying: a few more refused accepts come; however slow the machine, they cannot come
  // faster than one per pause.
  constexpr std::size_t kMoreTries = 3;
  ASSERT_TRUE(WaitFor([&] { return LinesWith(server.Log(), failed).size() >= at_start + kMoreTries; }))
      << "it keeps trying";
  const std::size_t during = LinesWith(server.Log(), failed).size() - at_start;
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  EXPECT_LE(during, static_cast<std::size_t>(elapsed.count() / 100 + 2)) << "no more than one try per pause";
  // The server is stopped while it has no descriptor to spare: the sanitizers' own probes need
  // one, so a client that left now could not be handled cleanly under them.
  server.Process().Kill();
}

}  // namespace server_run_test
}  // namespace
}  // namespace vek::startup_test

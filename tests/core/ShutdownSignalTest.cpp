// The real server binary stopped by SIGTERM or SIGINT, as a service manager stops it: the
// orderly shutdown writes the configuration back, settles a payment whose money has already
// moved, and exits with 0; a second signal ends it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "career/ProgressionDocument.h"
#include "core/DefaultConfigDocument.h"
#include "core/ServerProcess.h"
#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"
#include "wire/packets/ui.h"

namespace vek::startup_test {
namespace {

using nlohmann::json;
using test::FakeCareerBackend;
using test::FakeCareerStore;
using test::HttpBackend;
using test::WaitFor;

constexpr std::uint32_t kCash = 100000;
constexpr std::uint32_t kPaid = 5000;
const std::string kSignalLine = "shutting down (a second signal ends the server at once)";

// A career server in a folder of its own, its backends played here; its configuration file is
// written compact, so that the server's own writing of it shows.
class CareerProcess {
 public:
  CareerProcess() : run_(root_.path() / "run"), port_(FreeGamePort()) {
    fs::create_directory(run_);
    accounts_.AnswerPosts(200, R"({"status":200,"auth_status":"Success","message":"Succesfully authorized!",)"
                               R"("account_id":1,"access_level":"Regular"})");
    roles_.AnswerGets(404, "{}");
    career_.Update([](FakeCareerStore& store) {
      for (const std::string name : {"alice", "bob"}) {
        auto& player = store.AddPlayer(name);
        player.cash = kCash;
        player.data[std::string(career::kWelcomeMessageSkippedDataKey)] = "1";
      }
    });
    json document = json::parse(kDefaultConfigDocument);
    document["multiplayer"]["gamePort"] = port_;
    std::uint16_t api_port = FreeGamePort();
    while (api_port == port_) api_port = FreeGamePort();
    document["webapi"]["apiPort"] = api_port;
    document["auth"]["method"] = "remote";
    document["auth"]["remote"] = {{"apiUrl", "127.0.0.1"}, {"apiPort", accounts_.Port()}, {"apiToken", "t"}};
    document["roles"]["apiUrl"] = "127.0.0.1";
    document["roles"]["apiPort"] = roles_.Port();
    document["telemetry"] = {{"hostname", "127.0.0.1"}, {"port", telemetry_.Port()}};
    document["purgatory"]["enabled"] = false;
    const auto endpoint = career_.Endpoint();
    document["career"] = {{"enabled", true},
                          {"hostname", endpoint.host},
                          {"port", endpoint.port},
                          {"apiToken", endpoint.token},
                          {"coinPurchasePage", ""}};
    WriteFile(run_ / "core-server.json", document.dump());
    Launch launch;
    launch.env["VEK_VERSIONING_URL"] = std::nullopt;
    process_ = std::make_unique<ServerProcess>(run_, launch);
    if (!process_->WaitForText(run_ / "core-server.log", kStartingUpLine)) {
      throw std::runtime_error("the server did not start: " + ReadFile(process_->ConsoleFile()));
    }
  }

  ~CareerProcess() {
    career_.ReleasePlayer("alice");
    accounts_.Release();
    roles_.Release();
  }

  FakeCareerBackend& Career() { return career_; }
  ServerProcess& Process() { return *process_; }
  std::string Log() const { return ReadFile(run_ / "core-server.log"); }
  bool WaitForLog(const std::string& text) { return process_->WaitForText(run_ / "core-server.log", text); }
  // Written back by the server: its own indented form, not the compact one written here.
  bool ConfigWrittenBack() const {
    return ReadFile(run_ / "core-server.json").find("\n    \"announcements\"") != std::string::npos;
  }

  std::unique_ptr<testclient::TestClient> Connect() {
    std::unique_ptr<testclient::TestClient> client;
    EXPECT_TRUE(WaitFor([&] {
      try {
        client = std::make_unique<testclient::TestClient>("127.0.0.1", port_);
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
  std::uint16_t port_;
  FakeCareerBackend career_;
  HttpBackend accounts_;
  HttpBackend roles_;
  HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

packets::ui::BaseDialogInfo AwaitDialog(testclient::TestClient& client, const std::string& title) {
  while (const auto received = client.Receive()) {
    if (received->Type() != PacketType::ShowMessageDialog) continue;
    auto info = received->Decode<packets::ui::ShowMessageDialog>().info;
    if (std::string(info.title) == title) return info;
  }
  throw std::runtime_error("no dialog titled " + title + " arrived");
}

std::size_t Takes(const FakeCareerBackend& fake) {
  std::size_t takes = 0;
  for (const auto& request : fake.Journal()) takes += request.target.find("/money/take") != std::string::npos;
  return takes;
}

// Alice confirms a payment to bob; the backend holds the taking of her money unanswered.
std::unique_ptr<testclient::TestClient> HeldPayment(CareerProcess& server) {
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "pw");
  alice->Send(packets::chat::ChatMessage{"/pay bob 5000"});
  const auto confirm = AwaitDialog(*alice, "Confirm Payment");
  server.Career().HoldPlayer("alice");
  alice->Send(packets::ui::DialogResponse{confirm.id, 0, "", 0});
  EXPECT_TRUE(WaitFor([&] { return Takes(server.Career()) == 1; }));
  return alice;
}

TEST(ShutdownSignal, TermSettlesTheHeldPaymentWritesTheConfigurationAndExitsWithZero) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    CareerProcess server;
    const auto alice = HeldPayment(server);
    ASSERT_EQ(::kill(server.Process().Pid(), signal), 0);
    ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
    // The debit goes through after the signal: the payee's award must still be made.
    server.Career().ReleasePlayer("alice");
    const Outcome outcome = server.Process().Wait(false);
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
    const auto store = server.Career().Snapshot();
    EXPECT_EQ(store.players.at("alice").cash, kCash - kPaid);
    EXPECT_EQ(store.players.at("bob").cash, kCash + kPaid) << server.Log();
    EXPECT_NE(server.Log().find("Player 'alice' paid $5000 to player 'bob' (receipt_code="), std::string::npos)
        << server.Log();
    EXPECT_TRUE(server.ConfigWrittenBack());
  }
}

TEST(ShutdownSignal, ASecondSignalEndsTheServerAtOnce) {
  CareerProcess server;
  const auto alice = HeldPayment(server);
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  // The shutdown now waits on the held debit; the second signal does not.
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);
  EXPECT_EQ(server.Career().Snapshot().players.at("bob").cash, kCash);
}

}  // namespace
}  // namespace vek::startup_test

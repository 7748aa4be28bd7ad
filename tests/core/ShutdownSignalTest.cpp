// The real server binary stopped by SIGTERM or SIGINT, as a service manager stops it: the
// orderly shutdown lets running career work finish, writes the configuration back and exits
// with 0; a second signal ends it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <boost/system/system_error.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "career/ProgressionDocument.h"
#include "career/RemoteCareerService.h"
#include "core/DefaultConfigDocument.h"
#include "login/RoleService.h"
#include "login/gpauth/remote/RemoteAuthService.h"
#include "server/CoreServer.h"
#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/chat.h"
#include "wire/packets/login.h"
#include "wire/packets/ui.h"

namespace vek::startup_test {
namespace {

using nlohmann::json;
using test::FakeCareerBackend;
using test::FakeCareerStore;
using test::HttpBackend;
using test::WaitFor;

constexpr std::uint32_t kCash = 100000;
const std::string kSignalLine = "shutting down (a second signal ends the server at once)";

// A career server in a folder of its own, its backends played here; its configuration file is
// written compact, so that the server's own writing of it shows.
class CareerProcess {
 public:
  CareerProcess() : run_(root_.path() / "run") {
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
    json document = DefaultDocumentOnFreePorts();
    port_ = document["multiplayer"]["gamePort"];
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
  HttpBackend& Roles() { return roles_; }
  HttpBackend& Accounts() { return accounts_; }
  ServerProcess& Process() { return *process_; }
  std::string Log() const { return ReadFile(run_ / "core-server.log"); }
  bool WaitForLog(const std::string& text) { return process_->WaitForText(run_ / "core-server.log", text); }
  // Written back by the server: its own indented form, not the compact one written here.
  bool ConfigWrittenBack() const {
    return ReadFile(run_ / "core-server.json").find("\n    \"announcements\"") != std::string::npos;
  }

  // From another loopback address, so that two players are not taken for one person.
  std::unique_ptr<testclient::TestClient> Connect(const std::string& address = "127.0.0.1") {
    std::unique_ptr<testclient::TestClient> client;
    EXPECT_TRUE(WaitFor([&] {
      try {
        testclient::ClientOptions options = testclient::From(address);
        client = std::make_unique<testclient::TestClient>("127.0.0.1", port_, options);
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

std::size_t CallsFor(const FakeCareerBackend& fake, const std::string& player) {
  std::size_t calls = 0;
  for (const auto& request : fake.Journal())
    calls += request.target.find("/" + player + "/") != std::string::npos;
  return calls;
}

// Alice signs in; the backend holds her career profile unanswered, so a career task is at work.
std::unique_ptr<testclient::TestClient> HeldCareerWork(CareerProcess& server) {
  server.Career().HoldPlayer("alice");
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "pw");
  EXPECT_TRUE(WaitFor([&] { return CallsFor(server.Career(), "alice") >= 1; })) << server.Log();
  return alice;
}

TEST(ShutdownSignal, TermIntOrHangUpWritesTheConfigurationBackAndExitsWithZero) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    CareerProcess server;
    const auto alice = HeldCareerWork(server);
    ASSERT_EQ(::kill(server.Process().Pid(), signal), 0);
    ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
    server.Career().ReleasePlayer("alice");
    const Outcome outcome = server.Process().Wait(false);
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
    EXPECT_TRUE(server.ConfigWrittenBack()) << server.Log();
    EXPECT_TRUE(LastLine(server.Log()).ends_with("] [info] VEK Server stopped with exit code 0"))
        << server.Log();
  }
}

TEST(ShutdownSignal, ASecondSignalEndsTheServerAtOnce) {
  CareerProcess server;
  const auto alice = HeldCareerWork(server);
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  // The shutdown now waits on the held career work; the second signal does not.
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);
}

// The next message dialog with that title; earlier ones are passed over.
packets::ui::BaseDialogInfo AwaitDialog(testclient::TestClient& client, const std::string& title) {
  while (const auto received = client.Receive()) {
    if (received->Type() != PacketType::ShowMessageDialog) continue;
    auto info = received->Decode<packets::ui::ShowMessageDialog>().info;
    if (std::string(info.title) == title) return info;
  }
  throw std::runtime_error("no dialog titled " + title + " arrived");
}

std::size_t TakesFrom(const FakeCareerBackend& fake, const std::string& player) {
  std::size_t takes = 0;
  for (const auto& request : fake.Journal()) {
    takes += request.target.find("/players/" + player + "/money/take") != std::string::npos;
  }
  return takes;
}

// How long an ask for the blacklist data waits for its answer before it is asked again: well
// within the career client's own deadline, which ends a held call and so lets the stop go on.
constexpr std::chrono::milliseconds kAskAgainAfter{1'000};
static_assert(kAskAgainAfter * 5 <= career::kCareerCallDeadline);
// Silences before giving up: a minute, while the stop closes the connection long before, at the
// latest once the held call has reached that deadline.
constexpr int kSilencesAllowed = 60;

// Whether the stop has reached the career: the player asks for his blacklist data until the answer
// is the career's refusal of new work, as it gives once the stop has begun, or until the server
// closes his connection, as it does once the stop has gone past the career (the held call having
// reached its deadline first, on a slow machine). A request queued just before the stop is skipped
// unanswered, so a silence means asking again.
bool AwaitCareerStopping(testclient::TestClient& player) {
  player.SetTimeout(kAskAgainAfter);
  for (int silences = 0; silences < kSilencesAllowed && !player.Ended();) {
    try {
      player.Send(packets::chat::ChatMessage{"/bl"});
    } catch (const boost::system::system_error&) {
      if (player.Ended()) break;
      throw;
    }
    for (;;) {
      const auto received = player.Receive();
      if (!received) {
        ++silences;
        break;
      }
      if (received->Type() == PacketType::ChatMessage &&
          received->Decode<packets::chat::ChatMessage>().message.find(
              "Too many career requests are waiting; try again later") != std::string::npos) {
        return true;
      }
      if (received->Type() == PacketType::ShowMessageDialog &&
          std::string(received->Decode<packets::ui::ShowMessageDialog>().info.title) == "Blacklist Info") {
        break;
      }
    }
  }
  return player.Ended();
}

// Alice and Bob, from two addresses, both through their sign-ins. A connection has one dialog at
// a time: the sign-in's own dialog, shown when the career profile has come, would replace a
// confirmation asked for before it.
std::pair<std::unique_ptr<testclient::TestClient>, std::unique_ptr<testclient::TestClient>>
AliceAndBobSignedIn(CareerProcess& server) {
  auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "pw");
  auto bob = server.Connect("127.0.0.2");
  testclient::SignIn(*bob, testclient::SignInRequest{"bob", "pw", std::vector<std::uint8_t>(16, 0x17)});
  AwaitDialog(*alice, "Blacklist Info");
  AwaitDialog(*bob, "Blacklist Info");
  return {std::move(alice), std::move(bob)};
}

// The amount has left the payer, or is about to, when the stop comes: the orderly shutdown
// finishes the payment, or names it in the log for an administrator to put right.
TEST(ShutdownSignal, APaymentHeldAtItsTakeIsFinishedOrLoggedBeforeTheEnd) {
  CareerProcess server;
  const auto players = AliceAndBobSignedIn(server);
  const auto& alice = players.first;
  const auto& bob = players.second;
  alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
  const auto confirm = AwaitDialog(*alice, "Confirm Payment");
  server.Career().HoldPlayer("alice");
  alice->Send(packets::ui::DialogResponse{confirm.id, 0, "", 0});
  ASSERT_TRUE(WaitFor([&] { return TakesFrom(server.Career(), "alice") == 1; })) << server.Log();

  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  // Released only once the stop has begun, so that the award is queued on a stopping career. On a
  // slow machine the held take may reach the career client's deadline first, and the stop then
  // goes on without it: the payment is named in the log as one of unknown outcome.
  ASSERT_TRUE(AwaitCareerStopping(*bob)) << server.Log();
  server.Career().ReleasePlayer("alice");
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_TRUE(server.ConfigWrittenBack());

  const std::string log = server.Log();
  const auto ledger = server.Career().Snapshot();
  const bool finished =
      log.find("Player 'alice' paid $1000 to player 'bob' (receipt_code=") != std::string::npos &&
      ledger.players.at("bob").cash == kCash + 1000 && ledger.players.at("alice").cash == kCash - 1000;
  const auto at = log.find("Player 'alice' payment of $1000 to player 'bob' (receipt_code=");
  const bool logged =
      at != std::string::npos &&
      log.substr(log.rfind('\n', at) + 1, at - log.rfind('\n', at)).find("[error]") != std::string::npos;
  EXPECT_TRUE(finished || logged) << log;
}

// Payments held at their takes when the stop comes, and a second signal right after the first:
// the log names each of them, with what it still waited for, before the process is gone.
TEST(ShutdownSignal, EveryPaymentInFlightIsNamedInTheLogAtTheFirstSignal) {
  CareerProcess server;
  const auto players = AliceAndBobSignedIn(server);
  const auto& alice = players.first;
  const auto& bob = players.second;
  alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
  bob->Send(packets::chat::ChatMessage{"/pay alice 2000"});
  const auto alice_confirm = AwaitDialog(*alice, "Confirm Payment");
  const auto bob_confirm = AwaitDialog(*bob, "Confirm Payment");
  server.Career().HoldPlayer("alice");
  server.Career().HoldPlayer("bob");
  alice->Send(packets::ui::DialogResponse{alice_confirm.id, 0, "", 0});
  bob->Send(packets::ui::DialogResponse{bob_confirm.id, 0, "", 0});
  ASSERT_TRUE(WaitFor([&] {
    return TakesFrom(server.Career(), "alice") == 1 && TakesFrom(server.Career(), "bob") == 1;
  })) << server.Log();

  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const std::string alice_line = "player 'alice' paying $1000 to player 'bob' (receipt_code=";
  const std::string bob_line = "player 'bob' paying $2000 to player 'alice' (receipt_code=";
  ASSERT_TRUE(server.WaitForLog(alice_line)) << server.Log();
  ASSERT_TRUE(server.WaitForLog(bob_line)) << server.Log();
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 128 + SIGTERM);

  const std::string log = server.Log();
  for (const std::string& line : {alice_line, bob_line}) {
    const auto at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    const std::string whole =
        log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at) - 1);
    EXPECT_NE(whole.find("Payment in flight at shutdown"), std::string::npos) << whole;
    EXPECT_NE(whole.find("pending: taking the amount from the payer"), std::string::npos) << whole;
  }
}

std::size_t AwardsTo(const FakeCareerBackend& fake, const std::string& player) {
  std::size_t awards = 0;
  for (const auto& request : fake.Journal()) {
    awards += request.target.find("/players/" + player + "/money/award") != std::string::npos;
  }
  return awards;
}

// The receipt codes the log names for payments from one player to another, each once.
std::set<std::string> ReceiptCodesIn(const std::string& log, const std::string& payer,
                                     const std::string& payee) {
  std::set<std::string> codes;
  const std::string marker = "receipt_code=";
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const std::size_t line = log.rfind('\n', at) + 1;
    const std::string head = log.substr(line, at - line);
    if (head.find("'" + payer + "'") == std::string::npos ||
        head.find("'" + payee + "'") == std::string::npos)
      continue;
    codes.insert(log.substr(at + marker.size(), log.find(')', at) - at - marker.size()));
  }
  return codes;
}

struct HeldAwards {
  const char* name;
  // The award route's answer: never within a call's deadline, or a success just before it.
  test::ScriptedAnswer answer;
};

// A dozen payments from one player to another, their awards queued behind one held at the career
// backend: the stop does not wait for them one after another. It ends well within a service
// manager's stop time, writes the configuration back, and the log names every payment whose amount
// was taken and not awarded, after the signal's own list of the payments in flight.
TEST(ShutdownSignal, PaymentsQueuedBehindAHeldAwardDoNotHoldTheStop) {
  constexpr std::size_t kPayments = 12;
  // A service manager kills what has not ended within its stop time-out (90 s by default); the stop
  // itself ends within 15 s, allowed twice that on a loaded machine.
  constexpr std::chrono::seconds kStopBound{30};
  const HeldAwards cases[] = {
      {"an award never answered", {200, "{}", std::chrono::minutes(10)}},
      {"an award carried out and answered just within a call's deadline",
       {200,
        R"({"updated":{"id":2,"username":"bob","cash":1,"bounty":0,"race_bin":15,"show_rap_sheet":false,)"
        R"("rap_sheet_case_name":"","premium_total_spent_usd":0,"premium_balance":0,"selected_cid":0}})",
        std::chrono::milliseconds(9'500), true}},
  };
  for (const HeldAwards& held : cases) {
    SCOPED_TRACE(held.name);
    CareerProcess server;
    const auto players = AliceAndBobSignedIn(server);
    const auto& alice = players.first;
    server.Career().Script("POST", "/players/{}/money/award", held.answer);
    for (std::size_t taken = 0; taken < kPayments;) {
      alice->Send(packets::chat::ChatMessage{"/pay bob 1000"});
      const auto confirm = AwaitDialog(*alice, "Confirm Payment");
      alice->Send(packets::ui::DialogResponse{confirm.id, 0, "", 0});
      // On a slow machine an earlier payment's outcome may reach Alice while this confirmation is
      // still pending, and replace it: that payment never starts, and another one is asked for.
      if (WaitFor([&] { return TakesFrom(server.Career(), "alice") > taken; })) {
        taken = TakesFrom(server.Career(), "alice");
      }
    }
    ASSERT_TRUE(WaitFor([&] { return AwardsTo(server.Career(), "bob") >= 1; })) << server.Log();

    const auto signalled = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
    const Outcome outcome = server.Process().Wait(false);
    const auto took = std::chrono::steady_clock::now() - signalled;
    EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
    EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
    EXPECT_LT(took, kStopBound) << server.Log();
    EXPECT_TRUE(server.ConfigWrittenBack()) << server.Log();

    const std::string log = server.Log();
    ASSERT_NE(log.find(kSignalLine), std::string::npos) << log;
    const std::set<std::string> codes = ReceiptCodesIn(log, "alice", "bob");
    EXPECT_EQ(codes.size(), TakesFrom(server.Career(), "alice")) << log;
    const std::string after_signal = log.substr(log.find(kSignalLine));
    for (const std::string& code : codes) {
      const std::string named = "to player 'bob' (receipt_code=" + code + ")";
      if (log.find("Player 'alice' paid $1000 " + named) != std::string::npos) continue;
      // Named in the signal's list of payments in flight, and again once its fate at the stop is
      // known: not awarded, given up, or of unknown outcome.
      EXPECT_GE(Count(after_signal, "$1000 " + named), 2u) << code << "\n" << log;
    }
  }
}

// How long the stop may take while a sign-in waits on a backend: well short of the backend call's
// own deadline, which is how long a stop that waited for the call would take.
constexpr std::chrono::milliseconds kStopWithoutWaitingForTheCall =
    std::min<std::chrono::milliseconds>(server::kRoleTimeouts.deadline,
                                        gpauth::remote::kRemoteAuthTimeouts.deadline) *
    3 / 5;
static_assert(kStopWithoutWaitingForTheCall <= server::kRoleTimeouts.deadline - std::chrono::seconds(2));
static_assert(kStopWithoutWaitingForTheCall <=
              gpauth::remote::kRemoteAuthTimeouts.deadline - std::chrono::seconds(2));

// A sign-in waits on a backend that sends its answer's head and then a byte every few seconds: the
// stop cuts the call rather than wait for its deadline, and the server exits with 0 having written
// its configuration back.
void StopWithASignInHeldOnADrippingBackend(CareerProcess& server, HttpBackend& backend) {
  backend.DripAnswers();
  const auto alice = server.Connect();
  packets::login::HandshakeRequest request;
  request.username = "alice";
  request.access_token = "pw";
  request.hwid = testclient::kDefaultHwid;
  alice->Send(request);
  ASSERT_TRUE(WaitFor([&] { return backend.Dripping() == 1; })) << server.Log();

  const auto signalled = std::chrono::steady_clock::now();
  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  const Outcome outcome = server.Process().Wait(false);
  const auto stop =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - signalled);
  EXPECT_LT(stop, kStopWithoutWaitingForTheCall) << "the stop waited for the call: " << stop.count() << " ms";
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_TRUE(server.ConfigWrittenBack()) << server.Log();
}

TEST(ShutdownSignal, ASignInHeldOnADrippingRolesServiceDoesNotHoldTheStop) {
  CareerProcess server;
  StopWithASignInHeldOnADrippingBackend(server, server.Roles());
}

TEST(ShutdownSignal, ASignInHeldOnADrippingAccountServiceDoesNotHoldTheStop) {
  CareerProcess server;
  StopWithASignInHeldOnADrippingBackend(server, server.Accounts());
}

// 256 handshakes queued from 8 addresses, the roles service holding those that run: the stop drops
// the queued ones unstarted, the running ones end without a join, and the server exits with 0 having
// written its configuration back.
TEST(ShutdownSignal, QueuedSignInsAreDroppedAndNobodyJoinsAfterTheSignal) {
  constexpr int kAddresses = 8;
  constexpr int kPerAddress = 32;
  // Sign-ins that may be running when the stop comes: each address's share of the places where
  // sign-ins wait on the backends; every other one is still queued.
  constexpr std::size_t kRunningAtOnce =
      std::min(server::kBackendWaitPlaces, kAddresses * server::kBackendWaitsPerAddress);
  CareerProcess server;
  const auto alice = server.Connect();
  testclient::SignIn(*alice, "alice", "pw");
  server.Roles().HoldRequests();
  std::vector<std::unique_ptr<testclient::TestClient>> crowd;
  for (int a = 0; a < kAddresses; ++a) {
    for (int i = 0; i < kPerAddress; ++i) {
      crowd.push_back(server.Connect("127.0.3." + std::to_string(a + 1)));
      packets::login::HandshakeRequest request;
      request.username = "crowd" + std::to_string(a) + "x" + std::to_string(i);
      request.access_token = "pw";
      request.hwid = testclient::kDefaultHwid;
      crowd.back()->Send(request);
    }
  }
  ASSERT_TRUE(WaitFor([&] { return server.Roles().Held() >= 1; })) << server.Log();

  ASSERT_EQ(::kill(server.Process().Pid(), SIGTERM), 0);
  ASSERT_TRUE(server.WaitForLog(kSignalLine)) << server.Log();
  // The held sign-ins are answered as soon as the signal's line is written, while the server may
  // still be ending its accept loop: from that line on, none of them may join.
  const std::size_t asked_before_release = server.Roles().Requests().size();
  server.Roles().Release();
  EXPECT_TRUE(alice->WaitClosed());
  const Outcome outcome = server.Process().Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_TRUE(server.ConfigWrittenBack());

  const std::string log = server.Log();
  const std::string after_signal = log.substr(log.find(kSignalLine));
  EXPECT_EQ(Count(after_signal, "joined the game"), 0u) << after_signal;
  // Only the sign-ins that were running when the stop came end after it; the queued ones were
  // dropped unstarted, so they end nowhere.
  EXPECT_LE(Count(after_signal, "left before joining the game"), kRunningAtOnce) << after_signal;
  // Only the sign-ins that were running when the stop came may still ask it, each once.
  EXPECT_LE(server.Roles().Requests().size(), asked_before_release + kRunningAtOnce)
      << "the queued sign-ins asked the roles service after the stop";
}

}  // namespace
}  // namespace vek::startup_test

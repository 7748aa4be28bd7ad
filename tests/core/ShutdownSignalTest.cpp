// The real server binary stopped by SIGTERM, SIGINT or SIGHUP, as a service manager stops it: the
// orderly shutdown lets running career work finish, cuts what waits on a backend for a sign-in,
// drops the queued sign-ins, writes the configuration back and exits with 0; a second signal ends
// it at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/CareerProcess.h"
#include "login/RoleService.h"
#include "login/gpauth/remote/RemoteAuthService.h"
#include "server/CoreServer.h"
#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "support/WaitFor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/login.h"

namespace vek::startup_test {
namespace {
namespace shutdown_signal_test {

using test::FakeCareerBackend;
using test::HttpBackend;
using test::WaitFor;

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

}  // namespace shutdown_signal_test
}  // namespace
}  // namespace vek::startup_test

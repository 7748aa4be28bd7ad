// The real server naming its account service by a host name ("accounts") that a silent name
// server, played on 127.0.0.1, never answers: each sign-in is answered as the service's failure
// within its deadline, the look-ups waiting hold no thread each, and a SIGTERM ends the server
// while they hang. A name server that refuses, is down (one, or both of two), knows no such name or
// answers an unspecified address fails the sign-in too, and the log says which.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "login/RemoteAccountsProcess.h"
#include "support/FakeNameServer.h"
#include "support/FreePort.h"
#include "support/ProcessThreads.h"
#include "support/WaitFor.h"

namespace vek::startup_test {
namespace {
namespace name_lookup_process_test {

using Clock = std::chrono::steady_clock;
using test::FakeNameServer;

constexpr const char* kPassword = "s3cret-pass";
// A sign-in's deadline (5 s in all) and room for a loaded machine; far short of what a look-up
// outside the deadline takes (the system resolver's 5 s a try, for each kind of address).
constexpr std::chrono::seconds kAnsweredWithin{9};
// Past the under 3 s a stop takes, with room for a loaded machine; short of what a stop that waits
// for the system resolver's look-ups takes (their 10 s for each name tried, less the time since
// they began).
constexpr std::chrono::seconds kStoppedWithin{5};
// Sign-ins at once: every place of the backend waits, each from an address of its own pair.
constexpr int kSignIns = 64;
constexpr int kSignInsPerAddress = 2;
// Threads the server may start or end meanwhile for reasons of its own; far short of a thread
// for each look-up.
constexpr std::size_t kThreadSlack = 8;

Launch AskingAt(const FakeNameServer& names) {
  Launch launch;
  launch.env["VEK_NAME_SERVERS"] = names.Address();
  return launch;
}

std::string AddressOf(int sign_in) {
  return "127.0.0." + std::to_string(10 + sign_in / kSignInsPerAddress);
}

std::vector<std::future<std::string>> SignInAll(RemoteAccountsProcess& server) {
  std::vector<std::future<std::string>> sign_ins;
  for (int i = 0; i < kSignIns; ++i) {
    sign_ins.push_back(std::async(std::launch::async, [&server, i] {
      return server.SignIn("player" + std::to_string(i), kPassword, AddressOf(i));
    }));
  }
  return sign_ins;
}

double SecondsSince(Clock::time_point began) {
  return std::chrono::duration<double>(Clock::now() - began).count();
}

TEST(NameLookupProcess, ASignInIsAnsweredAsTheServicesFailureWithinItsDeadline) {
  const FakeNameServer names(test::NameServerManner::Silent);
  RemoteAccountsProcess server("accounts", {}, AskingAt(names));
  const auto began = Clock::now();
  EXPECT_EQ(server.SignIn("Owner", kPassword, "127.0.0.5"), kServiceUnavailableRefusal);
  const double seconds = SecondsSince(began);
  std::printf("one sign-in answered after %.1f s\n", seconds);
  EXPECT_LT(seconds, static_cast<double>(kAnsweredWithin.count()));
  EXPECT_GE(names.Questions(), 1U) << "the server did not ask the name server it was given";
  EXPECT_TRUE(server.WaitForLog(
      "RemoteAuthService: no answer from the name servers about the host name of accounts:" +
      std::to_string(server.AccountsPort()) + " within 3 s"))
      << server.Log();
}

// The service listens on 127.0.0.1 at its port, where an unspecified address would lead.
TEST(NameLookupProcess, EachFailedLookUpOfASignInIsLoggedAsItself) {
  const FakeNameServer refusing(test::NameServerManner::Refusing);
  const FakeNameServer knowing_none(test::NameServerManner::Knowing);
  const FakeNameServer blocking(test::NameServerManner::Knowing, {{"accounts", "0.0.0.0"}});
  // Nothing listens on their ports: the system answers each question "port unreachable".
  const std::string down = "127.0.0.1:" + std::to_string(test::ReservedPort());
  const std::string two_down = down + ",127.0.0.1:" + std::to_string(test::ReservedPort());
  const struct {
    const char* name_server;
    std::string address;
    std::string line;  // before the service's host and port
    std::string after;
  } cases[] = {
      {"refusing", refusing.Address(),
       "the name servers refused or failed to resolve the host name of accounts:", ""},
      {"down", down, "no name server could be reached to resolve the host name of accounts:", ""},
      {"two down", two_down, "no name server could be reached to resolve the host name of accounts:", ""},
      {"knowing no such name", knowing_none.Address(),
       "the host name of accounts:", " could not be resolved"},
      {"answering 0.0.0.0", blocking.Address(),
       "the name servers answered only addresses no service can have (unspecified, broadcast or multicast, such "
       "as 0.0.0.0, ::, 255.255.255.255 or 224.0.0.1) for the host name of accounts:",
       ", which are never called"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name_server);
    Launch launch;
    launch.env["VEK_NAME_SERVERS"] = c.address;
    RemoteAccountsProcess server("accounts", {}, launch);
    EXPECT_EQ(server.SignIn("Owner", kPassword, "127.0.0.5"), kServiceUnavailableRefusal);
    EXPECT_TRUE(
        server.WaitForLog("Account service failure at the sign-in of player 'Owner':127.0.0.5 - "
                          "RemoteAuthService: " +
                          c.line + std::to_string(server.AccountsPort()) + c.after))
        << server.Log();
    EXPECT_TRUE(server.Accounts().Requests().empty()) << "the service was called at this machine";
  }
}

TEST(NameLookupProcess, ManyLookUpsHangingHoldNoThreadEach) {
  const FakeNameServer names(test::NameServerManner::Silent);
  RemoteAccountsProcess server("accounts", {}, AskingAt(names));
  // One sign-in first, so that whatever the server starts at its first sign-in is counted before.
  EXPECT_EQ(server.SignIn("Owner", kPassword, "127.0.0.5"), kServiceUnavailableRefusal);
  const std::size_t before = test::ProcessThreads(server.Pid());

  auto sign_ins = SignInAll(server);
  std::size_t most = before;
  const bool answered = test::WaitFor(
      [&] {
        most = std::max(most, test::ProcessThreads(server.Pid()));
        return std::all_of(sign_ins.begin(), sign_ins.end(), [](const std::future<std::string>& sign_in) {
          return sign_in.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
      },
      std::chrono::seconds(120));
  ASSERT_TRUE(answered) << "the sign-ins were never answered";
  for (auto& sign_in : sign_ins) EXPECT_EQ(sign_in.get(), kServiceUnavailableRefusal);
  std::printf("threads: %zu before, at most %zu while %d look-ups hung, %zu after\n", before, most, kSignIns,
              test::ProcessThreads(server.Pid()));
  EXPECT_GE(names.Questions(), static_cast<std::size_t>(kSignIns))
      << "fewer look-ups than sign-ins were asked";
  EXPECT_LE(most, before + kThreadSlack) << "the look-ups held threads of their own";
  EXPECT_TRUE(test::WaitFor([&] { return test::ProcessThreads(server.Pid()) <= before; }))
      << test::ProcessThreads(server.Pid()) << " threads after, " << before << " before";
}

TEST(NameLookupProcess, ASigtermEndsTheServerWhileLookUpsHang) {
  const FakeNameServer names(test::NameServerManner::Silent);
  RemoteAccountsProcess server("accounts", {}, AskingAt(names));
  auto sign_ins = SignInAll(server);
  ASSERT_TRUE(test::WaitFor([&] { return names.Questions() >= static_cast<std::size_t>(kSignIns); }))
      << "the look-ups never began";

  const auto began = Clock::now();
  ASSERT_EQ(::kill(server.Pid(), SIGTERM), 0);
  const Outcome outcome = server.Process().Wait(false);
  const double seconds = SecondsSince(began);
  std::printf("stopped %.1f s after the signal\n", seconds);
  EXPECT_TRUE(outcome.exited && outcome.exitCode == 0) << outcome.console;
  EXPECT_LT(seconds, static_cast<double>(kStoppedWithin.count()));
  for (auto& sign_in : sign_ins) sign_in.wait();
}

}  // namespace name_lookup_process_test
}  // namespace
}  // namespace vek::startup_test

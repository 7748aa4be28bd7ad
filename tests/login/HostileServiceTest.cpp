// The real server against backends whose answers no HTTP service gives: a reason phrase as long as
// a book, a status line, a header line, headers or a chunk-size line that never end. Each is that
// backend's failure: the server serves on, the player and the web API's caller get the answer they
// get of any failing service, and the server's memory grows by little while the call runs and
// stays small after it ends.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "login/RemoteAccountsProcess.h"
#include "support/HostileBackend.h"
#include "support/ProcessMemory.h"
#include "support/WaitFor.h"

namespace vek::startup_test {
namespace {
namespace hostile_service_test {

constexpr const char* kPassword = "s3cret-pass";
constexpr const char* kAddress = "127.0.0.5";
const std::string kUnavailableAnswer =
    R"(503 {"message":"The account service is unavailable; please try again in a moment","ok":false})";
// A call ends at the backend's failure at once; a server that read on would end it at its deadline.
constexpr std::chrono::seconds kGenerousWait{90};
// What the server may grow by, at the peak of a call and after it: far above what one call takes
// within its bounds, the sanitizer's bookkeeping of the sanitized test binary included (a few MiB),
// far below what reading a head without a bound takes (hundreds of MiB a call).
constexpr std::size_t kMaxGrowthKiB = 64 * 1024;

struct Hostile {
  test::Hostility hostility;
  std::size_t reason_bytes;
};

const Hostile kHostile[] = {
    {test::Hostility::EndlessStatusLine, 0},        {test::Hostility::EndlessHeaderLine, 0},
    {test::Hostility::EndlessHeaders, 0},           {test::Hostility::EndlessChunkSizeLine, 0},
    {test::Hostility::EndlessChunkExtension, 0},    {test::Hostility::LongReasonPhrase, 30'000},
    {test::Hostility::LongReasonPhrase, 1'000'000},
};

std::size_t GrowthKiB(std::size_t from, std::size_t to) {
  return to > from ? to - from : 0;
}

// Makes the call against each hostile answer in turn and measures the server's memory before it,
// at its peak while it runs and once the backend has seen it end.
void AgainstEachHostileAnswer(RemoteAccountsProcess& server, test::HostileBackend& backend,
                              const std::function<void()>& call) {
  for (const Hostile& hostile : kHostile) {
    const std::string name = std::string(test::NameOf(hostile.hostility)) +
                             (hostile.reason_bytes != 0 ? " of " + std::to_string(hostile.reason_bytes) : "");
    SCOPED_TRACE(name);
    backend.Become(hostile.hostility, hostile.reason_bytes);
    const std::size_t ended = backend.HungUp();
    const std::size_t before = test::ProcessStatusKiB(server.Pid(), "VmRSS:");
    test::ResetPeakMemory(server.Pid());

    call();
    EXPECT_TRUE(test::WaitFor([&] { return backend.HungUp() > ended; }, kGenerousWait))
        << "the server held the backend's connection";
    ASSERT_TRUE(server.Running()) << "the server ended";
    const std::size_t peak = test::ProcessStatusKiB(server.Pid(), "VmHWM:");
    const std::size_t after = test::ProcessStatusKiB(server.Pid(), "VmRSS:");
    std::printf("%s: %zu KiB before, %zu KiB at the peak, %zu KiB after\n", name.c_str(), before, peak,
                after);
    EXPECT_LE(GrowthKiB(before, peak), kMaxGrowthKiB) << "at the peak";
    EXPECT_LE(GrowthKiB(before, after), kMaxGrowthKiB) << "after the call";
  }
}

TEST(HostileAccountService, ASignInIsRefusedAsUnavailableAndTheServerKeepsItsMemory) {
  test::HostileBackend accounts(test::Hostility::LongReasonPhrase);
  RemoteAccountsProcess server("127.0.0.1", {.accounts_port = accounts.Port()});
  AgainstEachHostileAnswer(server, accounts, [&] {
    EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), kServiceUnavailableRefusal);
  });
}

TEST(HostileAccountService, AnAccountCheckIsAnsweredUnavailableAndTheServerKeepsItsMemory) {
  test::HostileBackend accounts(test::Hostility::LongReasonPhrase);
  RemoteAccountsProcess server("127.0.0.1", {.accounts_port = accounts.Port()});
  AgainstEachHostileAnswer(server, accounts, [&] {
    EXPECT_EQ(server.CheckAuth("owner", kPassword, kAddress), kUnavailableAnswer);
  });
}

TEST(HostileRolesService, ASignInGoesOnWithoutARoleAndTheServerKeepsItsMemory) {
  test::HostileBackend roles(test::Hostility::LongReasonPhrase);
  RemoteAccountsProcess server("127.0.0.1", {.roles_port = roles.Port()});
  server.Accounts().AnswerPosts(200, kWelcomeAnswer);
  AgainstEachHostileAnswer(server, roles,
                           [&] { EXPECT_EQ(server.SignIn("Owner", kPassword, kAddress), "let in"); });
}

}  // namespace hostile_service_test
}  // namespace
}  // namespace vek::startup_test

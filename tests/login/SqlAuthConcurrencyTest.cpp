// Sign-ins and account creation from several threads at once on one service (the worker pool and
// the web API's threads share it): every answer stays right and names stay unique.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "login/gpauth/sqlite/SqlAuthService.h"
#include "support/TempFolder.h"

namespace gpauth::sqlite {
namespace {
namespace sql_auth_concurrency_test {

// Each of the two threads runs this many rounds, and each round adds one account of its own and
// tries one shared name, so the totals below scale with it.
constexpr int kRounds = 40;

TEST(SqlAuthConcurrencyTest, AuthenticatingAndCreatingAtOnceGivesRightAnswers) {
  vek::test::TempFolder folder;
  SqlAuthService accounts((folder.path() / "accounts.sqlite").string());
  ASSERT_EQ(accounts.CreateAccount("alice", "secret", AuthAccessLevelType::God), std::nullopt);

  std::atomic<int> wrongSignIns{0};
  std::atomic<int> sharedCreated{0};
  auto creator = [&](const std::string& prefix) {
    for (int i = 0; i < kRounds; ++i) {
      const std::string name = prefix + std::to_string(i);
      if (accounts.CreateAccount(name, "pw" + name, AuthAccessLevelType::Regular)) ++wrongSignIns;
      if (accounts.Authenticate(name, "pw" + name).status != AuthStatus::Success) ++wrongSignIns;
      // The upper-case name must still find the lowercase account made before the threads started,
      // and its God level must read back unchanged while other rows are being added.
      if (accounts.Authenticate("ALICE", "secret").access_level != AuthAccessLevelType::God) ++wrongSignIns;
      // Both threads try the same name in the same round, and only a call that returns no error is
      // counted, so 40 shared names must give exactly 40 counts.
      if (!accounts.CreateAccount("shared" + std::to_string(i), "x", AuthAccessLevelType::Regular))
        ++sharedCreated;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(creator, "left");
  threads.emplace_back(creator, "right");
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(wrongSignIns, 0);
  EXPECT_EQ(sharedCreated, kRounds) << "each shared name is created by exactly one thread";
  int rows = 0;
  EXPECT_EQ(accounts.EnumerateAccounts([](const AuthAccount&) { return true; },
                                       [&](const AuthAccount&) { ++rows; }),
            std::nullopt);
  // With kRounds at 40: alice, 40 left names, 40 right names and 40 shared names make 121 rows.
  EXPECT_EQ(rows, 1 + 3 * kRounds);
}

}  // namespace sql_auth_concurrency_test
}  // namespace
}  // namespace gpauth::sqlite

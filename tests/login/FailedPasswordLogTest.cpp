// A wrong password leaves a line naming the account it was tried on, and a banned player's
// attempt one naming the player, whatever else a crowd makes the handshake road write meanwhile:
// the owner can see which account is being guessed, and who keeps knocking.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/BanType.h"
#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "login/BanService.h"
#include "login/FailedAttemptLimiter.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"

namespace vek::test {
namespace {
namespace failed_password_log_test {

// A wall time in 2026, in 100-ns ticks since 1970; it stands still, so every line falls in one
// second of every log budget.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
constexpr const char* kPassword = "right";
// The machine the attempts come from: shared with none of the crowd, so that no line about the
// crowd's names (their alts) names the target too.
const std::vector<std::uint8_t> kAttemptHwid(16, 0x7A);

// Tries of one attempt that finds its name still held by the attempt before it.
constexpr int kMaxTries = 100;

std::string AlreadyConnected(const std::string& name) {
  return "Player with username '" + name + "' is already connected; please change your username";
}

// One kind of attempt at a name that the guess limiter or a ban stops, all from few addresses.
struct Attempt {
  const char* name;
  std::string target;
  // The password of the attempt'th try.
  std::string (*password)(int attempt);
  std::string refusal;
  bool banned;
};

void PrintTo(const Attempt& attempt, std::ostream* os) {
  *os << attempt.name;
}

class GuessedServer : public ::testing::Test {
 protected:
  GuessedServer() {
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = false;
    config.purgatory.enabled = false;
    config.multiplayer.passwordProtected = true;
    config.multiplayer.serverPassword = Sha256Hex(kPassword);
    WholeServerOptions options;
    options.clock = clock_;
    server_ = std::make_unique<WholeServer>(folder_.path(), config, "the guessed server", std::move(options));
  }

  // The server's refusal of a handshake for the name from the address.
  std::string RefusalOf(const std::string& address, const std::string& name, const std::string& password,
                        const std::vector<std::uint8_t>& hwid = testclient::kDefaultHwid) {
    auto client = server_->Connect(testclient::From(address));
    try {
      testclient::SignIn(*client, {.username = name, .access_token = password, .hwid = hwid});
    } catch (const testclient::SignInRefused& refused) {
      return refused.what();
    }
    return "";
  }

  std::size_t LinesWith(const std::string& text) const {
    const std::vector<std::string> lines = server_->LogLines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find(text) != std::string::npos;
    }));
  }
  std::size_t LinesNaming(const std::string& name) const { return LinesWith("'" + name + "'"); }

  // The refusal of an attempt that may find its name still held by the attempt before it: a
  // banned attempt holds its name until its handler has returned, a moment after its client heard
  // the refusal, so the next one is made again.
  std::string RefusalOfRepeated(const std::string& address, const std::string& name,
                                const std::string& password, const std::vector<std::uint8_t>& hwid) {
    std::string refusal;
    for (int tries = 0; tries < kMaxTries; ++tries) {
      refusal = RefusalOf(address, name, password, hwid);
      if (refusal != AlreadyConnected(name)) break;
    }
    return refusal;
  }

  TempFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  std::unique_ptr<WholeServer> server_;
};

class FailedPasswordLog : public GuessedServer, public ::testing::WithParamInterface<Attempt> {};

// Eight addresses keep re-asking handshakes for the names they are signed in with: refused as
// already connected, never counted as guesses, and enough to spend the handshake road's lines of
// the second. Twenty attempts at one name, each address within its limits, still leave most of
// their lines.
TEST_P(FailedPasswordLog, ACrowdReAskingForItsOwnNamesLeavesTheAttemptsAtOneNameInTheLog) {
  const Attempt& attempt = GetParam();
  constexpr int kCrowd = 8;
  constexpr int kRepeats = 25;
  constexpr int kGuesses = 20;
  if (attempt.banned)
    server_->Services().bans->AddBan(BanType::Username, attempt.target, "knocking", true, 0, 0);
  std::vector<std::unique_ptr<testclient::TestClient>> signed_in;
  for (int i = 1; i <= kCrowd; ++i) {
    signed_in.push_back(server_->Connect(testclient::From("127.0.2." + std::to_string(i))));
    testclient::SignIn(*signed_in.back(), "crowd" + std::to_string(i), kPassword);
  }
  for (int round = 0; round < kRepeats; ++round) {
    for (int i = 1; i <= kCrowd; ++i) {
      const std::string name = "crowd" + std::to_string(i);
      ASSERT_EQ(RefusalOf("127.0.2." + std::to_string(i), name, kPassword), AlreadyConnected(name));
    }
  }
  for (int guess = 0; guess < kGuesses; ++guess) {
    const std::string address =
        "127.0.3." + std::to_string(1 + guess / server::kMaxFailedSignInsPerAddressAndName);
    ASSERT_EQ(RefusalOfRepeated(address, attempt.target, attempt.password(guess), kAttemptHwid),
              attempt.refusal);
  }
  // A refused connection is listed until its refusal has been logged.
  ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == kCrowd; }));

  EXPECT_GE(LinesNaming(attempt.target), static_cast<std::size_t>(kGuesses / 2));
}

INSTANTIATE_TEST_SUITE_P(
    EachRefusal, FailedPasswordLog,
    ::testing::Values(Attempt{"WrongPasswords", "carol",
                              [](int guess) { return "guess" + std::to_string(guess); },
                              "Authorization failure", false},
                      Attempt{"Bans", "dave", [](int) { return std::string(kPassword); },
                              "\nYou are banned from this server!\nLatest ban reason: 'knocking'", true}),
    [](const ::testing::TestParamInfo<Attempt>& info) { return std::string(info.param.name); });

using BannedCrowd = GuessedServer;

// Banned players knocking again and again with their right passwords are refused after the
// password check, so the guess limiter never holds them back: their lines have a road of their
// own, and every wrong password at one account, each address within its limits, keeps its line.
TEST_F(BannedCrowd, KnockingAgainAndAgainLeavesEveryWrongPasswordItsLine) {
  constexpr int kBanned = 16;
  constexpr int kRepeats = 10;
  constexpr int kGuesses = 20;
  const auto banned_address = [](int i) { return "127.0.4." + std::to_string(i + 1); };
  const auto banned_name = [](int i) { return "banned" + std::to_string(i); };
  // A machine each, so that the banned names are no alts of one another.
  const auto banned_hwid = [](int i) {
    return std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(0x10 + i));
  };
  for (int i = 0; i < kBanned; ++i)
    server_->Services().bans->AddBan(BanType::Username, banned_name(i), "knocking", true, 0, 0);
  const std::string banned_refusal = "\nYou are banned from this server!\nLatest ban reason: 'knocking'";
  for (int round = 0; round < kRepeats; ++round) {
    for (int i = 0; i < kBanned; ++i) {
      ASSERT_EQ(RefusalOfRepeated(banned_address(i), banned_name(i), kPassword, banned_hwid(i)),
                banned_refusal);
    }
  }
  for (int guess = 0; guess < kGuesses; ++guess) {
    const std::string address =
        "127.0.3." + std::to_string(1 + guess / server::kMaxFailedSignInsPerAddressAndName);
    ASSERT_EQ(RefusalOf(address, "carol", "guess" + std::to_string(guess), kAttemptHwid),
              "Authorization failure");
  }
  // A refused connection is listed until its refusal has been logged.
  ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == 0; }));

  EXPECT_EQ(LinesWith("Refused handshake for player 'carol':"), static_cast<std::size_t>(kGuesses));
  EXPECT_GT(LinesWith("Banned player 'banned0':127.0.4.1 attempted handshake"), 0u)
      << "each banned address still has lines of its own";
}

}  // namespace failed_password_log_test
}  // namespace
}  // namespace vek::test

// A wrong password leaves a line naming the account it was tried on, whatever else a crowd makes
// the handshake road write meanwhile: the owner can see which account is being guessed.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "login/FailedAttemptLimiter.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"

namespace vek::test {
namespace {

// A wall time in 2026, in 100-ns ticks since 1970; it stands still, so every line falls in one
// second of every log budget.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
constexpr const char* kPassword = "right";

testclient::ClientOptions From(const std::string& address) {
  testclient::ClientOptions options;
  options.tcp_local_address = address;
  options.udp_local_address = address;
  return options;
}

class FailedPasswordLog : public ::testing::Test {
 protected:
  FailedPasswordLog() {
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
  std::string RefusalOf(const std::string& address, const std::string& name, const std::string& password) {
    auto client = server_->Connect(From(address));
    try {
      testclient::SignIn(*client, name, password);
    } catch (const testclient::SignInRefused& refused) {
      return refused.what();
    }
    return "";
  }

  std::size_t LinesNaming(const std::string& name) const {
    const std::vector<std::string> lines = server_->LogLines();
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
      return line.find("'" + name + "'") != std::string::npos;
    }));
  }

  TempFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  std::unique_ptr<WholeServer> server_;
};

// Eight addresses keep re-asking handshakes for the names they are signed in with: refused as
// already connected, never counted as guesses, and enough to spend the handshake road's lines of
// the second. Twenty guesses at carol's password, each address within its limits, still leave most
// of their lines.
TEST_F(FailedPasswordLog, ACrowdReAskingForItsOwnNamesLeavesTheGuessesAtOneAccountInTheLog) {
  constexpr int kCrowd = 8;
  constexpr int kRepeats = 25;
  constexpr int kGuesses = 20;
  std::vector<std::unique_ptr<testclient::TestClient>> signed_in;
  for (int i = 1; i <= kCrowd; ++i) {
    signed_in.push_back(server_->Connect(From("127.0.2." + std::to_string(i))));
    testclient::SignIn(*signed_in.back(), "crowd" + std::to_string(i), kPassword);
  }
  for (int round = 0; round < kRepeats; ++round) {
    for (int i = 1; i <= kCrowd; ++i) {
      const std::string name = "crowd" + std::to_string(i);
      ASSERT_EQ(RefusalOf("127.0.2." + std::to_string(i), name, kPassword),
                "Player with username '" + name + "' is already connected; please change your username");
    }
  }
  for (int guess = 0; guess < kGuesses; ++guess) {
    const std::string address = "127.0.3." + std::to_string(1 + guess / server::kMaxFailedSignInsPerAddressAndName);
    ASSERT_EQ(RefusalOf(address, "carol", "guess" + std::to_string(guess)), "Authorization failure");
  }
  // A refused connection is listed until its refusal has been logged.
  ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == kCrowd; }));

  EXPECT_GE(LinesNaming("carol"), static_cast<std::size_t>(kGuesses / 2));
}

}  // namespace
}  // namespace vek::test

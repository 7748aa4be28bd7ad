// A crowd of addresses keeps every account-check place busy at a slow accounts service, each address
// one check in flight and asking again the moment its answer comes. An address that holds no place
// still has its check answered: it waits for the next place that frees, in turn with the crowd,
// rather than being told to come back later; so do the checks of a web site that keeps several in
// flight. A check that finds no place within its wait is told to come back later.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "CheckAuthCrowd.h"
#include "RawConnection.h"
#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/ManualClock.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace check_auth_turn_test {

// One address for every place, each keeping one check in flight.
constexpr int kCrowdAddresses = static_cast<int>(server::kMaxWebBackendWork);
constexpr const char* kFresh = "127.0.250.1";
constexpr const char* kSite = "127.0.251.1";
// Checks a test waits for are answered within this, however many the accounts service lets through
// one at a time on a loaded machine.
constexpr auto kAnswersWait = ScaledForSanitizer(std::chrono::seconds{180});
// Longer than a test runs, so that no check ends on a time-out while the service holds it.
constexpr auto kHeldAtMost = 2 * kAnswersWait;

// The status of one account check from an address, 0 when nothing came.
struct Check {
  int status = 0;
  std::string body;
};

Check AskAndWait(std::uint16_t port, const std::string& from, const std::string& name) {
  auto client = LoopbackHttpClient(port, from);
  client->set_read_timeout(kHeldAtMost);
  const std::string body = nlohmann::json{{"username", name}, {"password", "secret"}}.dump();
  const auto reply = client->Post("/vek/api/v1/checkAuth", body, "application/json");
  if (!reply) return {};
  return {reply->status, reply->body};
}

class CheckAuthTurn : public ::testing::Test {
 protected:
  CheckAuthTurn() {
    WholeServerOptions options;
    options.clock = clock_;
    options.remote_auth_timeouts = server::ApiTimeouts{.connect = kHeldAtMost, .deadline = kHeldAtMost};
    options.configure = [&](server::CoreServerConfig& config, WholeServer&) {
      config.auth.enabled = true;
      UseRemoteAccounts(config, accounts_.Port());
    };
    server_ = std::make_unique<WholeServer>("turns of the account checks", std::move(options));
    for (int i = 0; i < kCrowdAddresses; ++i) {
      crowd_.emplace_back([this, i](std::stop_token stop) {
        const std::string from = "127.0." + std::to_string(10 + i) + ".1";
        while (!stop.stop_requested()) AskAndWait(ApiPort(), from, "crowd" + std::to_string(i));
      });
    }
  }

  ~CheckAuthTurn() override {
    for (std::jthread& asker : crowd_) asker.request_stop();
    accounts_.Open();
    crowd_.clear();
    server_.reset();
  }

  std::uint16_t ApiPort() const { return server_->Services().web_api->Port(); }

  // Every place is held at the accounts service, one by each address of the crowd.
  bool CrowdHoldsEveryPlace() const {
    return WaitFor([&] { return accounts_.Held() == static_cast<std::size_t>(kCrowdAddresses); },
                   kAnswersWait);
  }

  // Lets the held checks through one at a time, as a slow service answers them, until done holds.
  bool ReleaseUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswersWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      accounts_.ReleaseOne();
    }
    return true;
  }

  GatedBackend accounts_{"", kSuccess};
  const std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(0);
  std::unique_ptr<WholeServer> server_;
  std::vector<std::jthread> crowd_;
};

template <typename T>
bool Ready(const std::future<T>& future) {
  return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

TEST_F(CheckAuthTurn, AFreshAddressIsAnsweredEveryTimeBesideACrowdHoldingEveryPlace) {
  ASSERT_TRUE(CrowdHoldsEveryPlace()) << accounts_.Held() << " checks held";
  constexpr int kProbes = 5;
  for (int probe = 0; probe < kProbes; ++probe) {
    SCOPED_TRACE(probe);
    std::future<Check> check =
        std::async(std::launch::async, [&] { return AskAndWait(ApiPort(), kFresh, "fresh"); });
    ASSERT_TRUE(ReleaseUntil([&] { return Ready(check); }));
    const Check answer = check.get();
    EXPECT_EQ(answer.status, 200) << answer.body;
    EXPECT_NE(answer.body.find(R"("ok":true)"), std::string::npos) << answer.body;
  }
}

TEST_F(CheckAuthTurn, AWebSiteKeepingFourChecksInFlightGetsItsAnswers) {
  ASSERT_TRUE(CrowdHoldsEveryPlace()) << accounts_.Held() << " checks held";
  constexpr int kChecksEach = 3;
  std::vector<std::future<std::vector<Check>>> site;
  for (std::size_t k = 0; k < server::kMaxWebBackendWorkPerAddress; ++k) {
    site.push_back(std::async(std::launch::async, [&, k] {
      std::vector<Check> checks;
      for (int i = 0; i < kChecksEach; ++i)
        checks.push_back(AskAndWait(ApiPort(), kSite, "site" + std::to_string(k)));
      return checks;
    }));
  }
  ASSERT_TRUE(ReleaseUntil([&] {
    for (const auto& checks : site) {
      if (!Ready(checks)) return false;
    }
    return true;
  }));
  for (auto& checks : site) {
    for (const Check& check : checks.get()) EXPECT_EQ(check.status, 200) << check.body;
  }
}

// The crowd's places never free: the fresh address's check waits out its wait on the server's clock.
TEST_F(CheckAuthTurn, ACheckThatFindsNoPlaceWithinItsWaitIsToldToComeBackLater) {
  ASSERT_TRUE(CrowdHoldsEveryPlace()) << accounts_.Held() << " checks held";
  const std::unique_ptr<RawConnection> check = AskCheckAuth(ApiPort(), kFresh, "fresh");
  // Moved on again until the check has begun its wait and outlived it.
  ASSERT_TRUE(WaitFor([&] {
    clock_->Advance(server::kWebWorkWaitDeadline);
    return check->Answered(std::chrono::milliseconds(100));
  }));
  const std::string text = check->ReadToEnd();
  EXPECT_TRUE(IsComeBackLater(text)) << text;
  EXPECT_EQ(accounts_.Held(), static_cast<std::size_t>(kCrowdAddresses))
      << "the crowd's checks are still held";
}

}  // namespace check_auth_turn_test
}  // namespace
}  // namespace vek::test

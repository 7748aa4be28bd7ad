// Account checks from many addresses wait on a slow authentication backend side by side, as
// sign-ins do, rather than a few at a time on the worker pool's threads.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstddef>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "server/CoreServer.h"
#include "support/GatedBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/SanitizerBuild.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace check_auth_capacity_test {

// Addresses with one account check each: several times the worker pool's threads.
constexpr std::size_t kChecks = 4 * server::kWorkerThreadCount;
constexpr auto kAnswerWait = ScaledForSanitizer(std::chrono::seconds{60});
// How long a check may stay held: longer than the test waits for all of them, so that neither the
// server's call to the backend nor the test's call to the web API ends on its time-out before the
// gate opens, however slowly the checks arrive one after another.
constexpr auto kHeldAtMost = 2 * kAnswerWait;
constexpr const char* kSignedIn =
    R"({"status":200,"message":"Signed in","auth_status":"Success","access_level":"Regular","account_id":7})";

TEST(CheckAuthCapacity, AccountChecksFromManyAddressesWaitOnTheBackendSideBySide) {
  GatedBackend auth("", kSignedIn);
  WholeServerOptions options;
  options.telemetry_stub = true;
  options.remote_auth_timeouts = server::ApiTimeouts{.connect = kHeldAtMost, .deadline = kHeldAtMost};
  options.configure = [&](server::CoreServerConfig& config, WholeServer&) {
    config.auth.enabled = true;
    UseRemoteAccounts(config, auth.Port());
  };
  WholeServer server("the web API server", options);
  const std::uint16_t port = server.Services().web_api->Port();

  std::vector<int> statuses(kChecks, 0);
  std::vector<std::string> bodies(kChecks);
  {
    std::vector<std::jthread> checks;
    for (std::size_t k = 0; k < kChecks; ++k) {
      checks.emplace_back([&, k] {
        auto client = LoopbackHttpClient(port, "127.0.2." + std::to_string(k + 1));
        client->set_read_timeout(kHeldAtMost);
        const std::string body =
            nlohmann::json{{"username", "user" + std::to_string(k)}, {"password", "pw"}}.dump();
        if (const auto reply = client->Post("/vek/api/v1/checkAuth", body, "application/json")) {
          statuses[k] = reply->status;
          bodies[k] = reply->body;
        }
      });
    }
    // Opened before the threads are joined, however the wait ends.
    struct OpenAtEnd {
      GatedBackend& gate;
      ~OpenAtEnd() { gate.Open(); }
    } open_at_end{auth};
    EXPECT_TRUE(WaitFor([&] { return auth.Held() == kChecks; }, kAnswerWait))
        << "account checks waiting on the backend at once: " << auth.Held();
  }
  for (std::size_t k = 0; k < kChecks; ++k) {
    EXPECT_EQ(statuses[k], 200) << k;
    EXPECT_NE(bodies[k].find(R"("ok":true)"), std::string::npos) << bodies[k];
  }
}

}  // namespace check_auth_capacity_test
}  // namespace
}  // namespace vek::test

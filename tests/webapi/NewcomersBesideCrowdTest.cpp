// The real binary's waiting line for account checks beside a crowd of thousands of addresses each
// asking once, as a crowd seen for the first time does. Once its places and its line are taken by
// addresses the line has answered before, several fresh addresses ask one after another, each with
// its check in flight while the next one comes; every one of them keeps the line place it took and
// is answered 200 once places free. The line place a fresh address takes is given up by a request
// of an address answered lately, never by the fresh address that came just before.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CheckAuthCrowd.h"
#include "RawConnection.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"
#include "support/FreePort.h"
#include "support/GatedBackend.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"

namespace vek::test {
namespace {
namespace newcomers_beside_crowd_test {

using namespace std::chrono_literals;

// The crowd's checks sent and not yet answered, besides those holding places: the test's own
// descriptors stay few whatever the crowd's size. Sent in batches of half as many, which the
// server's listen queue takes without dropping a connection to be tried again a second later.
constexpr std::size_t kCrowdInFlight = 128;
constexpr int kNewcomers = 4;
// Waits for what a crowd of thousands of checks through the real binary takes on a loaded machine.
constexpr auto kCrowdGuard = 300s;

// "127.1.x.y" for the crowd's i-th address: 62,500 of them.
std::string CrowdAddress(int i) {
  return "127.1." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
}

// Room for the crowd's connections, as a server owner's shell would give.
void RaiseOwnOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

class NewcomersBesideCrowdTest : public ::testing::TestWithParam<int> {
 protected:
  // Opened first, so that no check of the server's waits on it while the server stops.
  ~NewcomersBesideCrowdTest() override {
    accounts_.Open();
    if (process_) process_->Kill();
  }

  void SetUp() override {
    RaiseOwnOpenFileLimit();
    accounts_.Count("place");
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = true;
    config.purgatory.enabled = false;
    UseRemoteAccounts(config, accounts_.Port());
    config.multiplayer.gamePort = ReservedPort();
    do {
      api_port_ = ReservedPort();
    } while (api_port_ == config.multiplayer.gamePort);
    config.webapi.apiPort = api_port_;
    process_ = startup_test::StartServing(folder_.path(), nlohmann::json::parse(ConfigDocumentText(config)));
  }

  // Each address of the crowd asks one check, far more than the places and the line hold, so most
  // take a line place from another and lose it to the next; the accounts service lets the checks
  // that reach it through one at a time. Returns once every check of the crowd is answered.
  void CrowdAsksOnce(int addresses) {
    std::vector<std::unique_ptr<RawConnection>> open;
    std::size_t refused = 0;
    const auto sweep = [&] {
      while (accounts_.Held() > 0) accounts_.ReleaseOne();
      for (auto connection = open.begin(); connection != open.end();) {
        if (!(*connection)->Answered()) {
          ++connection;
          continue;
        }
        // The status line is there with the answer; a kept-alive answer's connection is not
        // waited out.
        char status[13] = {};
        const ssize_t read = ::recv((*connection)->Fd(), status, sizeof status, MSG_DONTWAIT);
        const std::string line(status, read > 0 ? static_cast<std::size_t>(read) : 0);
        EXPECT_EQ(line.rfind("HTTP/1.1 ", 0), 0u) << line;
        refused += line == "HTTP/1.1 503 ";
        connection = open.erase(connection);
      }
    };
    for (int i = 0; i < addresses; ++i) {
      open.push_back(AskCheckAuth(api_port_, CrowdAddress(i), "crowd" + std::to_string(i)));
      if (open.size() < kCrowdInFlight + server::kMaxWebBackendWork) continue;
      EXPECT_TRUE(WaitFor(
          [&] {
            sweep();
            return open.size() <= kCrowdInFlight / 2 + server::kMaxWebBackendWork;
          },
          kCrowdGuard))
          << refused << " of the crowd's checks refused";
    }
    EXPECT_TRUE(WaitFor(
        [&] {
          sweep();
          return open.empty();
        },
        kCrowdGuard))
        << open.size() << " of the crowd's checks unanswered";
    EXPECT_GT(refused, 0u);
  }

  GatedBackend accounts_{"", kSuccess};
  TempFolder folder_;
  std::uint16_t api_port_ = 0;
  std::unique_ptr<startup_test::ServerProcess> process_;
};

TEST_P(NewcomersBesideCrowdTest, EachFreshAddressKeepsTheLinePlaceItTook) {
  CrowdAsksOnce(GetParam());

  // The addresses that fill the line below have each had a check answered before, as addresses the
  // line has seen.
  const auto line_address = [](std::size_t i) { return "127.2.0." + std::to_string(1 + i); };
  {
    std::vector<std::unique_ptr<RawConnection>> before;
    for (std::size_t i = 0; i <= server::kMaxWebBackendWork; ++i)
      before.push_back(AskCheckAuth(api_port_, line_address(i), "before" + std::to_string(i)));
    ASSERT_TRUE(WaitFor(
        [&] {
          while (accounts_.Held() > 0) accounts_.ReleaseOne();
          return AnsweredCount(before) == before.size();
        },
        kCrowdGuard))
        << AnsweredCount(before);
  }

  // Addresses of their own take every place, their checks held at the accounts service. Each
  // holds one, so none gives a place up to a request that has waited.
  std::vector<std::unique_ptr<RawConnection>> places;
  for (std::size_t i = 0; i < server::kMaxWebBackendWork; ++i) {
    places.push_back(
        AskCheckAuth(api_port_, "127.4.0." + std::to_string(1 + i), "place" + std::to_string(i)));
  }
  ASSERT_TRUE(WaitFor([&] { return accounts_.Held("place") == server::kMaxWebBackendWork; }, kCrowdGuard))
      << accounts_.Held("place");

  // The line fills again with one check each of as many addresses as it holds, and one more,
  // which takes a line place from one of them: once one is refused, all have been taken in.
  std::vector<std::unique_ptr<RawConnection>> line;
  for (std::size_t i = 0; i <= server::kMaxWebBackendWork; ++i) {
    line.push_back(AskCheckAuth(api_port_, line_address(i), "line" + std::to_string(i)));
  }
  ASSERT_TRUE(WaitFor([&] { return AnsweredCount(line) == 1; }, kCrowdGuard)) << AnsweredCount(line);

  // Fresh addresses ask one after another; each goes before the line's addresses, answered lately,
  // and takes the line place of a request already waiting, which is told to come back later,
  // before the next one asks.
  std::vector<std::unique_ptr<RawConnection>> newcomers;
  for (int i = 0; i < kNewcomers; ++i) {
    newcomers.push_back(
        AskCheckAuth(api_port_, "127.3.0." + std::to_string(1 + i), "fresh" + std::to_string(i)));
    ASSERT_TRUE(
        WaitFor([&] { return AnsweredCount(line) + AnsweredCount(newcomers) == 2u + i; }, kCrowdGuard))
        << "fresh address " << i;
  }
  EXPECT_EQ(AnsweredCount(newcomers), 0u) << "a fresh address lost the line place it took";

  accounts_.Open();
  for (int i = 0; i < kNewcomers; ++i) {
    const std::string answer = newcomers[static_cast<std::size_t>(i)]->ReadToEnd();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << "fresh address " << i << ": " << answer;
    EXPECT_NE(answer.find(R"("ok":true)"), std::string::npos) << answer;
  }
}

INSTANTIATE_TEST_SUITE_P(Crowds, NewcomersBesideCrowdTest, ::testing::Values(4000, 16000),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Addresses";
                         });

}  // namespace newcomers_beside_crowd_test
}  // namespace
}  // namespace vek::test

// Account checks wait on the worker pool while the accounts service holds them, and each holds its
// connection meanwhile: what the web API may have on the pool is bounded per address and in all,
// a request beyond it is told at once to come back later and its connection is closed, and the
// server information, which needs no pool, is still answered. At the stop, the checks still
// waiting are refused the same way, promptly, and never reach the accounts service.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "RawConnection.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"
#include "server/CoreServer.h"
#include "support/HttpBackend.h"
#include "support/FreePort.h"
#include "support/LoopbackHttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {

namespace fs = std::filesystem;

const std::string kSuccess =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";

// An account check, kept alive, on a connection of its own from the given address.
std::unique_ptr<RawConnection> AskCheckAuth(std::uint16_t port, const std::string& from, const std::string& name) {
  const std::string body = nlohmann::json{{"username", name}, {"password", "secret"}}.dump();
  auto connection = std::make_unique<RawConnection>(port, from);
  connection->Send("POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: vek\r\nContent-Type: application/json\r\n"
                   "Content-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
  return connection;
}

// Whether text is the refusal of a request that found no room on the pool: come back later, and the
// connection closes.
bool IsComeBackLater(const std::string& text) {
  return text.rfind("HTTP/1.1 503 ", 0) == 0 &&
         text.find("\r\nRetry-After: " + std::to_string(server::kWebPoolRetryAfter.count()) + "\r\n") !=
             std::string::npos &&
         text.find("\r\nConnection: close\r\n") != std::string::npos;
}

// The connections the server has answered or closed by now.
std::size_t AnsweredCount(const std::vector<std::unique_ptr<RawConnection>>& connections) {
  std::size_t answered = 0;
  for (const auto& connection : connections) answered += connection->Answered();
  return answered;
}

// "127.0.<first + i>.1" for i in [0, count).
std::vector<std::string> Addresses(int first, int count) {
  std::vector<std::string> addresses;
  for (int i = first; i < first + count; ++i) addresses.push_back("127.0." + std::to_string(i) + ".1");
  return addresses;
}

// Each address asks as many account checks as given, under names of their own.
std::vector<std::unique_ptr<RawConnection>> AskFrom(std::uint16_t port, const std::vector<std::string>& addresses,
                                                    std::size_t per_address) {
  std::vector<std::unique_ptr<RawConnection>> connections;
  for (const std::string& from : addresses) {
    for (std::size_t i = 0; i < per_address; ++i) {
      connections.push_back(AskCheckAuth(port, from, "user" + std::to_string(connections.size())));
    }
  }
  return connections;
}

class PoolWorkBoundTest : public ::testing::Test {
 protected:
  PoolWorkBoundTest() {
    WholeServerOptions options;
    options.accounts = AccountsStub::Answering;
    server_ = std::make_unique<WholeServer>("the web API's pool bound", std::move(options));
    Accounts().AnswerPosts(200, kSuccess);
  }

  HttpBackend& Accounts() const { return server_->AnsweringAccounts(); }
  std::uint16_t ApiPort() const { return server_->Services().web_api->Port(); }

  std::unique_ptr<WholeServer> server_;
};

struct BoundCase {
  const char* name;
  // The addresses that ask, each this many checks: one more than the bound allows in all.
  std::vector<std::string> addresses;
  std::size_t per_address;
  // One more check from a fresh address, when the addresses above alone reach the bound.
  bool fresh_address_asks;
};

// One check beyond the bound is refused at once, whichever of them came last; the others wait for
// the accounts service and are answered once it answers.
TEST_F(PoolWorkBoundTest, ACheckBeyondTheBoundIsToldToComeBackLaterAndItsConnectionCloses) {
  const std::vector<BoundCase> cases = {
      {"one address", {"127.0.0.5"}, server::kMaxWebPoolWorkPerAddress + 1, false},
      {"all addresses",
       Addresses(10, static_cast<int>(server::kMaxWebPoolWork / server::kMaxWebPoolWorkPerAddress)),
       server::kMaxWebPoolWorkPerAddress, true},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.name);
    Accounts().HoldRequests();
    std::vector<std::unique_ptr<RawConnection>> asked = AskFrom(ApiPort(), c.addresses, c.per_address);
    if (c.fresh_address_asks) asked.push_back(AskCheckAuth(ApiPort(), "127.0.99.1", "fresh"));

    ASSERT_TRUE(WaitFor([&] { return AnsweredCount(asked) >= 1; })) << "a check beyond the bound was refused";
    if (c.fresh_address_asks) {
      const auto info = LoopbackHttpClient(ApiPort(), "127.0.98.1")->Get("/vek/api/v1/serverInfo");
      ASSERT_TRUE(info) << "the server information is answered while the pool's share is taken";
      EXPECT_EQ(info->status, 200);
    }
    Accounts().Release();
    std::size_t refused = 0;
    for (const auto& connection : asked) {
      std::string text;
      EXPECT_TRUE(connection->ReadUntilClosed(text));
      if (IsComeBackLater(text)) {
        ++refused;
      } else {
        EXPECT_EQ(text.rfind("HTTP/1.1 200 ", 0), 0u) << text;
      }
    }
    EXPECT_EQ(refused, 1u);
  }
}

// The real binary, its accounts service holding the checks at work, with the web API's room on the
// pool full: SIGTERM refuses every check still waiting and closes every connection while the
// running checks are still held; none of the waiting ones reaches the accounts service; the server
// exits with 0 having written its configuration back.
TEST(PoolWorkAtTheStop, ChecksStillWaitingAreRefusedAtTheSignalAndNeverAsked) {
  TempFolder folder;
  // Every check at work when the signal comes reaches the service, however many run side by side.
  HttpBackend accounts(server::kMaxWebPoolWork + 1);
  accounts.AnswerPosts(200, kSuccess);
  accounts.HoldRequests();
  server::CoreServerConfig config = WholeServerConfig(folder.path());
  config.auth.method = "remote";
  config.auth.remote.apiUrl = "127.0.0.1";
  config.auth.remote.apiPort = accounts.Port();
  config.purgatory.enabled = false;
  config.multiplayer.gamePort = ReservedPort();
  std::uint16_t api_port = 0;
  do {
    api_port = ReservedPort();
  } while (api_port == config.multiplayer.gamePort);
  config.webapi.apiPort = api_port;
  // Compact, so that the server's own writing of it shows.
  const std::string written = nlohmann::json::parse(ConfigDocumentText(config)).dump();
  std::ofstream(folder.path() / "core-server.json") << written;
  startup_test::Launch launch;
  launch.env["VEK_VERSIONING_URL"] = std::nullopt;
  startup_test::ServerProcess process(folder.path(), launch);
  const fs::path log = folder.path() / "core-server.log";
  ASSERT_TRUE(process.WaitForText(log, startup_test::kStartingUpLine)) << startup_test::ReadFile(log);

  // One more check than the web API may have on the pool: once that one is refused, every other
  // is either at work, held by the service, or waiting for the pool.
  constexpr std::size_t kAddresses = server::kMaxWebPoolWork / server::kMaxWebPoolWorkPerAddress;
  std::vector<std::unique_ptr<RawConnection>> asked =
      AskFrom(api_port, Addresses(10, static_cast<int>(kAddresses)), server::kMaxWebPoolWorkPerAddress);
  asked.push_back(AskCheckAuth(api_port, "127.0.99.1", "fresh"));
  ASSERT_TRUE(WaitFor([&] { return AnsweredCount(asked) >= 1; })) << startup_test::ReadFile(log);
  // The checks at work have reached the service before the signal, however slowly the machine
  // carries them there; the rest wait for a place at the backends.
  const std::size_t at_work = std::min(server::kBackendWaitPlaces, server::kBackendWaitsPerAddress * kAddresses);
  ASSERT_TRUE(WaitFor([&] { return accounts.Held() == at_work; }))
      << accounts.Held() << " of " << at_work << " checks at the accounts service";

  ASSERT_EQ(::kill(process.Pid(), SIGTERM), 0);
  ASSERT_TRUE(process.WaitForText(log, "Received signal 15; shutting down")) << startup_test::ReadFile(log);
  // Every connection ends while the service still holds the checks it was asked: those still
  // waiting are told to come back later, the others are closed with the web API.
  EXPECT_TRUE(WaitFor([&] { return AnsweredCount(asked) == asked.size(); }))
      << AnsweredCount(asked) << " of " << asked.size() << " connections ended";
  std::size_t refused = 0;
  for (const auto& connection : asked) {
    std::string text;
    if (connection->Answered() && connection->ReadUntilClosed(text)) refused += IsComeBackLater(text);
  }
  // Each check was either asked of the service before the signal or refused.
  EXPECT_EQ(refused + accounts.Requests().size(), asked.size())
      << refused << " refused, " << accounts.Requests().size() << " asked of the accounts service";
  const std::size_t asked_before_release = accounts.Requests().size();
  accounts.Release();

  const startup_test::Outcome outcome = process.Wait(false);
  EXPECT_TRUE(outcome.exited) << "killed by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitCode, 0) << outcome.console;
  EXPECT_NE(startup_test::ReadFile(folder.path() / "core-server.json"), written) << "written back";
  EXPECT_EQ(accounts.Requests().size(), asked_before_release) << "a waiting check reached the service after the signal";
}

}  // namespace
}  // namespace vek::test

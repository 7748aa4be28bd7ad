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

#include "CheckAuthCrowd.h"
#include "RawConnection.h"
#include "core/ConfigFile.h"
#include "core/CoreServerConfig.h"
#include "server/CoreServer.h"
#include "support/FreePort.h"
#include "support/HttpBackend.h"
#include "support/LoopbackHttpClient.h"
#include "support/ServerProcess.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

namespace vek::test {
namespace {
namespace fair_waiting_room_bounds_test {

namespace fs = std::filesystem;

class FairWaitingRoomBoundsTest : public ::testing::Test {
 protected:
  FairWaitingRoomBoundsTest() {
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
TEST_F(FairWaitingRoomBoundsTest, ACheckBeyondTheBoundIsToldToComeBackLaterAndItsConnectionCloses) {
  const std::vector<BoundCase> cases = {
      {"one address", {"127.0.0.5"}, server::kMaxWebBackendWorkPerAddress + 1, false},
      {"all addresses",
       Addresses(10, static_cast<int>(server::kMaxWebBackendWork / server::kMaxWebBackendWorkPerAddress)),
       server::kMaxWebBackendWorkPerAddress, true},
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
TEST(FairWaitingRoomAtTheStop, ChecksStillWaitingAreRefusedAtTheSignalAndNeverAsked) {
  TempFolder folder;
  // Every check at work when the signal comes reaches the service, however many run side by side.
  HttpBackend accounts(server::kMaxWebBackendWork + 1);
  accounts.AnswerPosts(200, kSuccess);
  accounts.HoldRequests();
  server::CoreServerConfig config = WholeServerConfig(folder.path());
  UseRemoteAccounts(config, accounts.Port());
  config.purgatory.enabled = false;
  config.multiplayer.gamePort = ReservedPort();
  std::uint16_t api_port = 0;
  do {
    api_port = ReservedPort();
  } while (api_port == config.multiplayer.gamePort);
  config.webapi.apiPort = api_port;
  // Compact, so that the server's own writing of it shows.
  const nlohmann::json document = nlohmann::json::parse(ConfigDocumentText(config));
  const std::string written = document.dump();
  const auto server = startup_test::StartServing(folder.path(), document);
  startup_test::ServerProcess& process = *server;
  const fs::path log = folder.path() / startup_test::kServerLog;

  // One more check than the web API may have on the pool: once that one is refused, every other
  // is either at work, held by the service, or waiting for the pool.
  constexpr std::size_t kAddresses = server::kMaxWebBackendWork / server::kMaxWebBackendWorkPerAddress;
  std::vector<std::unique_ptr<RawConnection>> asked =
      AskFrom(api_port, Addresses(10, static_cast<int>(kAddresses)), server::kMaxWebBackendWorkPerAddress);
  asked.push_back(AskCheckAuth(api_port, "127.0.99.1", "fresh"));
  ASSERT_TRUE(WaitFor([&] { return AnsweredCount(asked) >= 1; })) << startup_test::ReadFile(log);
  // The checks at work have reached the service before the signal, however slowly the machine
  // carries them there; the rest wait for a place at the backends. The fresh address holds one
  // place whichever came last, and is at work beside the crowd.
  const std::size_t at_work =
      std::min(server::kBackendWaitPlaces, server::kBackendWaitsPerAddress * kAddresses + 1);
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
  EXPECT_EQ(accounts.Requests().size(), asked_before_release)
      << "a waiting check reached the service after the signal";
}

}  // namespace fair_waiting_room_bounds_test
}  // namespace
}  // namespace vek::test

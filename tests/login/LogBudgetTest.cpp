// Lines that anybody can cause over and over from one address (connecting and closing, a refused
// handshake) and the alts line of a name with very many alts stay small in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "login/IdentityService.h"
#include "login/SignInServer.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "wire/packets/login.h"

namespace vek::test {
namespace {

// A wall time in 2026, in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
// Requests of each kind from one address.
constexpr int kFloodRequests = 5000;
// The log one request may cost on average.
constexpr std::size_t kBytesPerRequest = 20;
// The clock moves a second on after so many requests: the budget opens again, some times over.
constexpr int kRequestsPerSecond = 1000;

class FloodedServer : public ::testing::Test {
 protected:
  FloodedServer() {
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = false;
    config.purgatory.enabled = false;
    WholeServerOptions options;
    options.clock = clock_;
    server_ = std::make_unique<WholeServer>(folder_.path(), config, "the flooded server", std::move(options));
  }

  // Every connection so far is gone from the server's list.
  void WaitUntilAllGone() {
    ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == 0; }));
  }

  void NextSecondEvery(int request) {
    if ((request + 1) % kRequestsPerSecond != 0) return;
    WaitUntilAllGone();
    clock_->Advance(std::chrono::seconds(1));
  }

  TempFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  std::unique_ptr<WholeServer> server_;
};

TEST_F(FloodedServer, ConnectingAndClosingWritesFewBytesARequest) {
  const std::size_t before = server_->Log().size();
  for (int i = 0; i < kFloodRequests; ++i) {
    server_->Connect()->Close();
    NextSecondEvery(i);
  }
  WaitUntilAllGone();
  // The connection of the next second names the lines held back in the last one.
  clock_->Advance(std::chrono::seconds(1));
  server_->Connect()->Close();
  ASSERT_TRUE(WaitFor([&] { return server_->Log().find(" similar lines held back)") != std::string::npos; }));
  WaitUntilAllGone();
  const std::size_t written = server_->Log().size() - before;
  EXPECT_LE(written, kFloodRequests * kBytesPerRequest) << server_->Log().substr(before, 4096);
}

TEST_F(FloodedServer, RefusedHandshakesWriteFewBytesARequest) {
  const std::size_t before = server_->Log().size();
  for (int i = 0; i < kFloodRequests; ++i) {
    auto client = server_->Connect();
    // A client without a hardware id is refused at once.
    EXPECT_THROW(testclient::SignIn(*client, {.username = "flood", .hwid = std::nullopt}),
                 testclient::SignInRefused);
    NextSecondEvery(i);
  }
  WaitUntilAllGone();
  const std::size_t written = server_->Log().size() - before;
  EXPECT_LE(written, kFloodRequests * kBytesPerRequest) << server_->Log().substr(before, 4096);
  // Whichever line of the address comes first in a second names what the last one held back.
  EXPECT_NE(server_->Log().find(" similar lines held back)", before), std::string::npos);
}

// Names the alts line lists at most, and the room one name of at most 64 bytes takes there.
constexpr std::size_t kListedAlts = 20;
constexpr std::size_t kMaxAltsLine = 200 + kListedAlts * (64 + 2);

TEST(AltsLine, ListsAtMostTwentyNamesAndTheCount) {
  constexpr int kAlts = 2500;
  SignInServer server([&](server::CoreServerConfig& config, SignInServer&) {
    config.auth.enabled = false;
    { server::IdentityService create(config.identity); }
    SQLite::Database database(config.identity.relationshipDbPath, SQLite::OPEN_READWRITE);
    SQLite::Transaction transaction(database);
    SQLite::Statement insert(database, "INSERT INTO relationships (name, ip, hwid) VALUES (?, ?, ?)");
    for (int i = 0; i < kAlts; ++i) {
      insert.bind(1, "alt" + std::to_string(i));
      insert.bind(2, Sha256Hex("127.0.0.1"));
      insert.bind(3, Sha256Hex("another machine"));
      insert.exec();
      insert.reset();
    }
    transaction.commit();
  });
  // The line comes before the sign-in's other checks, which a set this large keeps busy for long.
  auto client = server.Connect();
  packets::login::HandshakeRequest request;
  request.username = "newcomer";
  request.hwid = testclient::kDefaultHwid;
  client->Send(request);
  ASSERT_TRUE(server.WaitForLogLine("Player 'newcomer' has 2500 alts: [")) << server.Log().substr(0, 4096);
  const std::string log = server.Log();
  const std::size_t start = log.find("Player 'newcomer' has 2500 alts: [");
  const std::string line = log.substr(start, log.find('\n', start) - start);
  EXPECT_LE(line.size(), kMaxAltsLine) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), static_cast<long>(kListedAlts - 1)) << line;
  EXPECT_TRUE(line.ends_with("]")) << line;
}

}  // namespace
}  // namespace vek::test

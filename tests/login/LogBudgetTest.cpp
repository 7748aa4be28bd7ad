// Lines that anybody can cause over and over from one address or from a crowd of addresses
// (connecting and closing, a refused handshake, signing in, fetching a resource, sending datagrams
// the server cannot handle) and the alts line of a name with very many alts stay small in the log.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <SQLiteCpp/Transaction.h>
#include <boost/asio/buffer.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/Sha256Hex.h"
#include "login/IdentityService.h"
#include "login/SignInServer.h"
#include "support/LoopbackHttpClient.h"
#include "support/ManualClock.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "testclient/SignIn.h"
#include "webapi/WebApiServer.h"
#include "wire/packets/login.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/StreamClient.h"

namespace vek::test {
namespace {
namespace log_budget_test {

// A wall time in 2026, in 100-ns ticks since 1970.
constexpr std::int64_t kStart = 17'650'000'000'000'000;
// Requests of each kind from one address.
constexpr int kFloodRequests = 5000;
// The log one request may cost on average.
constexpr std::size_t kBytesPerRequest = 20;
// The clock moves a second on after so many requests: the budget opens again, some times over.
constexpr int kRequestsPerSecond = 1000;

// The bytes of the one resource every server here holds.
const std::string kResourceBytes = "a resource that a crowd fetches";

// A datagram too short for its length word and header, from the address to the server's game port.
void SendJunkDatagram(const WholeServer& server, const std::string& from) {
  namespace asio = boost::asio;
  using asio::ip::udp;
  asio::io_context io;
  udp::socket socket(io, udp::endpoint(asio::ip::make_address(from), 0));
  const std::uint8_t junk[] = {'x', 'y', 'z'};
  socket.send_to(asio::buffer(junk), udp::endpoint(asio::ip::make_address("127.0.0.1"), server.Port()));
}

class FloodedServer : public ::testing::Test {
 protected:
  FloodedServer() {
    server::CoreServerConfig config = WholeServerConfig(folder_.path());
    config.auth.enabled = false;
    config.purgatory.enabled = false;
    const std::filesystem::path misc = std::filesystem::path(config.resources.resourcesRoot) / "misc";
    std::filesystem::create_directories(misc);
    std::ofstream(misc / "crowd.bin", std::ios::binary) << kResourceBytes;
    WholeServerOptions options;
    options.clock = clock_;
    options.on_datagram_error = [this](const std::exception&) { ++datagrams_dropped_; };
    server_ = std::make_unique<WholeServer>(folder_.path(), config, "the flooded server", std::move(options));
  }

  // Every connection made so far has been taken by the server and is gone from its list, the lines
  // of its coming and going written or held back. An empty list alone does not tell: on a slow
  // machine the server may have ended all it took while some of a crowd still wait in the listen
  // queue, and those would come in the next second, taking its budget before the line that is to
  // name what this one held back. The server takes connections one at a time in the order they
  // came, so once a connection made now is listed, every one before it has been taken.
  void WaitUntilAllGone() {
    const auto last = server_->Connect();
    const boost::asio::ip::tcp::endpoint mine = last->LocalTcpEndpoint();
    ASSERT_TRUE(WaitFor([&] {
      const auto listed = server_->Services().network->Connections();
      return std::any_of(listed.begin(), listed.end(), [&](const auto& connection) {
        return connection->GetStreamClient()->PeerEndpoint() == mine;
      });
    }));
    last->Close();
    ASSERT_TRUE(WaitFor([&] { return server_->Services().network->CountConnections() == 0; }));
  }

  void NextSecondEvery(int request) {
    if ((request + 1) % kRequestsPerSecond != 0) return;
    WaitUntilAllGone();
    clock_->Advance(std::chrono::seconds(1));
  }

  // Every datagram sent so far has been dropped.
  void WaitUntilDropped(int datagrams) {
    ASSERT_TRUE(WaitFor([&] { return datagrams_dropped_.load() == datagrams; }))
        << datagrams_dropped_.load() << " of " << datagrams;
  }

  TempFolder folder_;
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(kStart);
  std::atomic<int> datagrams_dropped_{0};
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

TEST_F(FloodedServer, OneAddressesJunkDatagramsLeaveAnotherAddressesDropInTheLog) {
  constexpr int kJunk = 200;
  for (int i = 0; i < kJunk; ++i) SendJunkDatagram(*server_, "127.0.0.2");
  WaitUntilDropped(kJunk);
  SendJunkDatagram(*server_, "127.0.0.3");
  WaitUntilDropped(kJunk + 1);
  EXPECT_TRUE(server_->WaitForLogLine("Datagram from 127.0.0.3:"));
  // The junk's own lines are a few, the rest counted.
  const std::vector<std::string> lines = server_->LogLines();
  EXPECT_LE(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            return line.find("Datagram from 127.0.0.2:") != std::string::npos;
                          }),
            10);
}

// Addresses of the crowd: 127.0.1.1 on, all on this machine's loopback.
constexpr int kCrowd = 256;
// What a crowd may make the server write in one second, whatever it does: its few roads at their
// budget in all, far under 1 MiB, where a budget per address alone lets it write some ten times
// that here, and more with every address.
constexpr std::size_t kCrowdBytesPerSecond = 128 * 1024;

struct CrowdRoad {
  std::string name;
  // Requests of each address within the second.
  int rounds;
  std::function<void(const WholeServer&, const std::string& address, int round)> take;
  // Datagrams each take sends, all of which the server drops.
  int datagrams = 0;
};

class CrowdedServer : public FloodedServer, public ::testing::WithParamInterface<CrowdRoad> {};

TEST_P(CrowdedServer, ACrowdOfAddressesWritesLittleInASecond) {
  const CrowdRoad& road = GetParam();
  const std::size_t before = server_->Log().size();
  for (int round = 0; round < road.rounds; ++round) {
    for (int i = 0; i < kCrowd; ++i) road.take(*server_, CrowdAddress(i), round);
  }
  WaitUntilAllGone();
  WaitUntilDropped(road.rounds * kCrowd * road.datagrams);
  const std::size_t written = server_->Log().size() - before;
  EXPECT_LE(written, kCrowdBytesPerSecond) << server_->Log().substr(before, 4096);
  // The first line of the next second names what was held back.
  clock_->Advance(std::chrono::seconds(1));
  road.take(*server_, "127.0.0.1", road.rounds);
  EXPECT_TRUE(WaitFor([&] {
    return server_->Log().find(" similar lines held back)", before) != std::string::npos;
  })) << server_->Log().substr(server_->Log().size() - std::min<std::size_t>(server_->Log().size(), 4096));
}

INSTANTIATE_TEST_SUITE_P(
    EachRoad, CrowdedServer,
    ::testing::Values(
        CrowdRoad{"ConnectingAndClosing", 4,
                  [](const WholeServer& server, const std::string& address, int) {
                    server.Connect({.tcp_local_address = address, .udp_local_address = address})->Close();
                  }},
        CrowdRoad{"SigningInAndClosing", 2,
                  [](const WholeServer& server, const std::string& address, int round) {
                    auto client =
                        server.Connect({.tcp_local_address = address, .udp_local_address = address});
                    std::string name = "crowd" + address + "_" + std::to_string(round);
                    std::replace(name.begin(), name.end(), '.', 'x');
                    testclient::SignIn(*client, name);
                    client->Close();
                  }},
        CrowdRoad{"FetchingAKnownResource", 4,
                  [](const WholeServer& server, const std::string& address, int) {
                    const auto reply = LoopbackHttpClient(server.Services().web_api->Port(), address)
                                           ->Get("/vek/api/v1/resources/" + Sha256Hex(kResourceBytes));
                    ASSERT_TRUE(reply);
                    ASSERT_EQ(reply->status, 200);
                  }},
        CrowdRoad{"SendingJunkDatagrams", 16,
                  [](const WholeServer& server, const std::string& address, int) {
                    SendJunkDatagram(server, address);
                  },
                  1}),
    [](const auto& info) { return info.param.name; });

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

}  // namespace log_budget_test
}  // namespace
}  // namespace vek::test

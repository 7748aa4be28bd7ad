// The connection list over real connections: ids, lookups, broadcasts and closing exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include "TransportProbe.h"
#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "support/WaitFor.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/packets/chat.h"
#include "wire/packets/core.h"

namespace vek::test {
namespace {
namespace network_service_test {

using server::NetworkService;
using testclient::TestClient;
using testclient::TestServer;

// A transport server whose connections take their ids from the service and are listed in it.
// Connections must be gone before the server's I/O context is, so the list is emptied first.
struct Listed {
  ~Listed() {
    for (const auto& connection : network->Connections())
      network->CloseConnection(connection->ConnectionId());
  }

  std::shared_ptr<NetworkService> network = std::make_shared<NetworkService>();
  TestServer server{[this] {
    testclient::TestServerOptions options;
    options.next_id = [network = network] { return network->NextConnectionId(); };
    options.registry = &network->Registry();
    options.handlers = ProbeHandlers();
    return options;
  }()};
};

TEST(NetworkService, IdsStartAtOneAndGrowByOne) {
  NetworkService network;
  EXPECT_EQ(network.NextConnectionId(), 1u);
  EXPECT_EQ(network.NextConnectionId(), 2u);
  EXPECT_EQ(network.NextConnectionId(), 3u);
}

TEST(NetworkService, AcceptedConnectionsAreListedUnderTheirIds) {
  Listed listed;
  TestClient first(listed.server.Address(), listed.server.Port());
  TestClient second(listed.server.Address(), listed.server.Port());
  EXPECT_EQ(RoundTrip(first), 1u);
  EXPECT_EQ(RoundTrip(second), 2u);
  EXPECT_EQ(listed.network->GetConnectionById(2), listed.server.Connection(2));
  EXPECT_EQ(listed.network->GetConnectionById(3), nullptr);
  const auto all = listed.network->Connections();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]->ConnectionId(), 1u);
  EXPECT_EQ(all[1]->ConnectionId(), 2u);
}

TEST(NetworkService, CloseConnectionClosesOnceAndUnlists) {
  Listed listed;
  TestClient client(listed.server.Address(), listed.server.Port());
  const std::uint32_t id = RoundTrip(client);
  EXPECT_TRUE(listed.network->CloseConnection(id));
  EXPECT_FALSE(listed.network->CloseConnection(id));
  EXPECT_EQ(listed.network->GetConnectionById(id), nullptr);
  EXPECT_TRUE(client.WaitClosed());
  EXPECT_FALSE(listed.network->CloseConnection(999));
}

TEST(NetworkService, ConcurrentClosesOfOneIdCloseItExactlyOnce) {
  Listed listed;
  TestClient client(listed.server.Address(), listed.server.Port());
  const std::uint32_t id = RoundTrip(client);
  std::atomic<int> closed{0};
  std::vector<std::thread> closers;
  for (int i = 0; i < 8; ++i) {
    closers.emplace_back([&] {
      if (listed.network->CloseConnection(id)) ++closed;
    });
  }
  for (auto& closer : closers) closer.join();
  EXPECT_EQ(closed.load(), 1);
  EXPECT_TRUE(client.WaitClosed());
}

TEST(NetworkService, BroadcastReachesSignedInAndSigningInConnections) {
  Listed listed;
  TestClient signed_in(listed.server.Address(), listed.server.Port());
  TestClient signing_in(listed.server.Address(), listed.server.Port());
  const std::uint32_t id = RoundTrip(signed_in);
  RoundTrip(signing_in);
  listed.network->GetConnectionById(id)->AddComponent<server::components::SignedPlayer>(
      server::components::SignedPlayer(id, "racer", 0));

  listed.network->Broadcast(Packet<packets::chat::ChatMessage>({"hello all"}, 7));
  for (TestClient* client : {&signed_in, &signing_in}) {
    const auto packet = client->Expect<packets::chat::ChatMessage>();
    EXPECT_EQ(packet.body.message, "hello all");
    EXPECT_EQ(packet.header.connection_id, 7u);
  }
}

// Calls `during` on each line logged, on the logging thread.
class CallingSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit CallingSink(std::function<void()> during) : during_(std::move(during)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg&) override { during_(); }
  void flush_() override {}

 private:
  std::function<void()> during_;
};

// A send to a crowd may take a while (a queue over its bound even writes a log line): a datagram,
// which must find its connection in the list, never waits for it.
TEST(NetworkService, ABroadcastSendsOutsideTheListsLock) {
  const auto network = std::make_shared<NetworkService>();
  std::atomic<int> lookups_waited_for{0};
  std::atomic<int> lookups_done{0};
  // Logged while the broadcast sends: the list is read from another thread meanwhile. That thread
  // is left to itself, so a lookup that cannot finish only fails the test.
  auto sink = std::make_shared<CallingSink>([&] {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread([network, done] {
      network->CountConnections();
      *done = true;
    }).detach();
    ++lookups_waited_for;
    if (WaitFor([&] { return done->load(); })) ++lookups_done;
  });
  testclient::TestServerOptions options;
  options.next_id = [network] { return network->NextConnectionId(); };
  options.registry = &network->Registry();
  options.handlers = ProbeHandlers();
  options.stream.max_queued_bytes = 64;
  options.stream.logger = std::make_shared<spdlog::logger>("crowd", sink);
  TestServer server(options);
  TestClient client(server.Address(), server.Port());
  RoundTrip(client);

  network->Broadcast(Packet<packets::chat::ChatMessage>({std::string(200, 'x')}, 7));
  ASSERT_TRUE(WaitFor([&] { return lookups_waited_for.load() > 0; }));
  EXPECT_EQ(lookups_done.load(), lookups_waited_for.load()) << "the list was locked while the broadcast sent";
  for (const auto& connection : network->Connections()) network->CloseConnection(connection->ConnectionId());
}

TEST(NetworkService, CloseWithAPacketWaitingDeliversItFirst) {
  Listed listed;
  TestClient client(listed.server.Address(), listed.server.Port());
  const std::uint32_t id = RoundTrip(client);
  const std::string reason(300 * 1024, 'r');
  listed.network->GetConnectionById(id)->Send(Packet<packets::core::NotifyDisconnect>({reason}));
  ASSERT_TRUE(listed.network->CloseConnection(id));
  EXPECT_EQ(client.Expect<packets::core::NotifyDisconnect>().body.reason, reason);
  EXPECT_TRUE(client.WaitClosed());
}

TEST(NetworkService, RemoveConnectionTakesEveryEntryOfTheObject) {
  Listed listed;
  TestClient client(listed.server.Address(), listed.server.Port());
  const std::uint32_t id = RoundTrip(client);
  const auto connection = listed.network->GetConnectionById(id);
  listed.network->AddConnection(connection);
  ASSERT_EQ(listed.network->Connections().size(), 2u);
  listed.network->RemoveConnection(connection);
  EXPECT_TRUE(listed.network->Connections().empty());
  // Only taken off the list: still open.
  EXPECT_EQ(RoundTrip(client, 5), id);
}

// A name stands for its connection only while the connection is listed, whichever road takes it
// off the list; the name is then free for another.
TEST(NetworkService, ANameLeavesTheListWithItsConnection) {
  struct Case {
    const char* road;
    std::function<void(NetworkService&, const std::shared_ptr<rivo::DualConnection>&)> unlist;
  };
  const std::vector<Case> cases = {
      {"closed", [](NetworkService& network, const auto& c) { network.CloseConnection(c->ConnectionId()); }},
      {"removed", [](NetworkService& network, const auto& c) { network.RemoveConnection(c); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.road);
    Listed listed;
    TestClient first(listed.server.Address(), listed.server.Port());
    TestClient second(listed.server.Address(), listed.server.Port());
    const auto one = listed.network->GetConnectionById(RoundTrip(first));
    const auto other = listed.network->GetConnectionById(RoundTrip(second));
    ASSERT_TRUE(listed.network->ListName(*one, "racer"));
    EXPECT_EQ(listed.network->FindByName("racer"), one);
    EXPECT_EQ(listed.network->FindByName("Racer"), nullptr) << "names are folded by the caller";
    EXPECT_EQ(listed.network->CountNames(), 1u);

    c.unlist(*listed.network, one);
    EXPECT_EQ(listed.network->FindByName("racer"), nullptr);
    EXPECT_EQ(listed.network->CountNames(), 0u);
    EXPECT_FALSE(listed.network->ListName(*one, "racer")) << "a connection off the list gets no name";
    EXPECT_EQ(listed.network->CountNames(), 0u);

    ASSERT_TRUE(listed.network->ListName(*other, "racer"));
    EXPECT_EQ(listed.network->FindByName("racer"), other);
    ASSERT_TRUE(listed.network->ListName(*other, "renamed"));
    EXPECT_EQ(listed.network->FindByName("racer"), nullptr) << "a connection has one name at most";
    EXPECT_EQ(listed.network->FindByName("renamed"), other);
    EXPECT_EQ(listed.network->CountNames(), 1u);
  }
}

// Listing a name and taking its connection off the list race from different threads: the name
// never outlives its connection on the list.
TEST(NetworkService, ANameListedWhileItsConnectionClosesIsNotLeftBehind) {
  Listed listed;
  constexpr int kRounds = 50;
  for (int round = 0; round < kRounds; ++round) {
    TestClient client(listed.server.Address(), listed.server.Port());
    const std::uint32_t id = RoundTrip(client);
    const auto connection = listed.network->GetConnectionById(id);
    std::thread lister([&] { listed.network->ListName(*connection, "racer"); });
    listed.network->CloseConnection(id);
    lister.join();
    ASSERT_EQ(listed.network->FindByName("racer"), nullptr);
    ASSERT_EQ(listed.network->CountNames(), 0u) << "round " << round;
  }
}

}  // namespace network_service_test
}  // namespace
}  // namespace vek::test

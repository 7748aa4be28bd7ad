// Allocations in the steady state, counted by the counting allocator: per sync broadcast pass of
// N spawned players (in process, the real broadcaster and UDP socket sending to sockets on
// 127.0.0.1) and per datagram sent; and per incoming sync datagram through the in-process
// transport server. The goal for both is none.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include "BenchSupport.h"
#include "CountingAllocator.h"
#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/components/SignedPlayer.h"
#include "core/config/SyncConfig.h"
#include "support/ManualClock.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Packet.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/DatagramConnection.h"
#include "wire/rivo/HandlerSystem.h"
#include "world/SyncBroadcaster.h"

namespace {

namespace asio = boost::asio;
using asio::ip::udp;

// Broadcast passes per second; one pass waits one period of the manual clock, 1 s / 20 = 50 ms.
constexpr std::int32_t kRate = 20;
// Passes run before counting: buffers grow to their steady size in the first ones.
constexpr int kWarmUpPasses = 5;
// Passes counted.
constexpr int kCountedPasses = 40;
// Sync datagrams sent before counting, and counted.
constexpr std::size_t kWarmUpDatagrams = 1'000;
// Counted over one iteration, so the per-datagram figure is the count divided by 20,000.
constexpr std::size_t kCountedDatagrams = 20'000;
// Most sent datagrams the server may not yet have dispatched before the client sends another.
constexpr std::size_t kDatagramsAhead = 32;

// A socket on 127.0.0.1 that nobody reads: what does not fit its buffer is dropped by the kernel,
// which costs the sender nothing more.
int SinkSocket(udp::endpoint& bound) {
  // Port 0 lets the kernel pick a free port, which getsockname reads back into the endpoint the
  // caller is given.
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  bound = udp::endpoint(asio::ip::address_v4::loopback(), ntohs(address.sin_port));
  return fd;
}

// N signed-in players, each with its own sink socket as its datagram peer, all sharing one server
// UDP socket; the broadcaster runs on a manual clock, so each pass starts only when this thread
// advances it.
void BM_SyncPassAllocations(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  // This thread only sets up and spins, so its allocations are left out and only the broadcaster's
  // threads are counted.
  vek::bench::StopCountingThisThread();
  const auto players = static_cast<std::uint32_t>(state.range(0));
  asio::io_context io;  // never run: the broadcast sends from its own threads
  // Nothing is dropped here: every line may be written.
  rivo::DatagramConnection server_udp(
      udp::socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)), nullptr,
      {.logger = nullptr,
       .dropped_lines = [](const asio::ip::address&) { return std::optional<std::size_t>(0); }});
  auto network = std::make_shared<vek::server::NetworkService>();
  std::vector<int> sinks;
  // Ids run from 1 to N; the same id names the connection and its signed player.
  for (std::uint32_t id = 1; id <= players; ++id) {
    udp::endpoint sink;
    sinks.push_back(SinkSocket(sink));
    auto connection = std::make_shared<rivo::DualConnection>(id);
    connection->AddComponent<vek::server::components::SignedPlayer>(id, "p" + std::to_string(id), 0);
    const auto player = connection->GetComponent<vek::server::components::SignedPlayer>();
    // Every player gets a vehicle and a stored sync state with speed, laid on a grid of 20 per
    // row: id 45 sits at (5, 2, 0).
    player->SetCurrentVehicle({0x4C4F4144, {}});
    vek::SyncState driving;
    driving.position = {static_cast<float>(id % 20), static_cast<float>(id / 20), 0};
    driving.velocity = {50, 0, 0};
    player->StoreSyncIfNewer(1, driving);
    network->AddConnection(connection);
    // Each connection's datagram client sends through the shared server socket's state to that
    // player's own sink.
    network->Registry().BindDatagramPeer(*connection,
                                         std::make_shared<rivo::DatagramClient>(server_udp.State(), sink));
  }
  auto clock = std::make_shared<vek::test::ManualClock>(0);
  // 1 s is 1,000,000,000 ns; divided by 20 that is 50,000,000 ns, cast to the server clock's
  // duration.
  const auto period = std::chrono::duration_cast<vek::server::Clock::Duration>(
      std::chrono::nanoseconds(std::chrono::seconds(1)) / kRate);
  vek::server::SyncBroadcaster broadcaster(vek::server::SyncConfig{kRate}, network, clock);
  // Advances the clock one period, then spins until a new pass has ended, the broadcaster has
  // begun a new wait and exactly one thread sleeps on the clock, so no pass is still running when
  // counts are read; false when the guard runs out.
  const auto next_pass = [&] {
    const std::uint64_t done = broadcaster.PassesDone();
    const std::uint64_t waits = clock->WaitsBegun();
    clock->Advance(period);
    return vek::bench::SpinUntil([&] {
      return broadcaster.PassesDone() > done && clock->WaitsBegun() > waits && clock->Sleepers() == 1;
    });
  };
  // The first pass runs without an advance; wait for it to end and for the broadcaster to sleep
  // again.
  vek::bench::SpinUntil([&] { return broadcaster.PassesDone() == 1 && clock->Sleepers() == 1; });
  for (int i = 0; i < kWarmUpPasses; ++i) next_pass();
  for (auto _ : state) {
    // Read while the broadcaster sleeps, so the counted window covers exactly the 40 passes.
    const std::uint64_t allocations = vek::bench::CountedAllocations();
    const std::uint64_t sent = broadcaster.DatagramsSent();
    for (int i = 0; i < kCountedPasses; ++i) {
      if (!next_pass()) {
        state.SkipWithError("a pass did not end");
        break;
      }
    }
    const double counted = static_cast<double>(vek::bench::CountedAllocations() - allocations);
    const double datagrams = static_cast<double>(broadcaster.DatagramsSent() - sent);
    state.counters["allocations_per_pass"] = counted / kCountedPasses;
    // No datagram sent would divide by zero; 0 is reported then.
    state.counters["allocations_per_datagram"] = datagrams > 0 ? counted / datagrams : 0;
    state.counters["datagrams_per_pass"] = datagrams / kCountedPasses;
  }
  for (const int fd : sinks) close(fd);
}
// One iteration, since the 40 counted passes already run inside it; 50 and 400 players.
BENCHMARK(BM_SyncPassAllocations)
    ->Arg(50)
    ->Arg(400)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Does nothing and allocates nothing, so what is counted is the transport's own path.
rivo::HandlerResult OnSync(rivo::DualConnection&, const vek::Packet<vek::packets::sync::IncomingSync>&) {
  return rivo::HandlerResult::Handled;
}

// One test client bound to its connection's datagram side sends the same serialized sync datagram,
// paced by the server's dispatch count.
void BM_IncomingDatagramAllocations(benchmark::State& state) {
  vek::bench::StopCountingThisThread();
  auto handlers = std::make_shared<rivo::HandlerSystem>();
  handlers->Register<vek::packets::sync::IncomingSync, &OnSync>(rivo::kAnyOnStrand);
  vek::testclient::TestServerOptions options;
  options.handlers = handlers;
  vek::testclient::TestServer server(options);
  vek::testclient::TestClient client(server.Address(), server.Port());
  std::shared_ptr<rivo::DualConnection> connection;
  // The last listed connection is taken; only this client connects, so it is the one.
  vek::testclient::TestServer::WaitUntil([&] {
    const auto listed = server.Connections();
    if (!listed.empty()) connection = listed.back();
    return connection != nullptr;
  });
  if (!connection) {
    state.SkipWithError("the client was not accepted");
    return;
  }
  // The server attaches a datagram client to the connection once the client binds; sending before
  // that would not reach the handler.
  client.BindUdp(connection->ConnectionId());
  vek::testclient::TestServer::WaitUntil([&] { return connection->GetDatagramClient() != nullptr; });
  // Serialized once, before counting, so the client side adds nothing per datagram.
  const auto datagram = vek::SerializePacket(vek::Packet<vek::packets::sync::IncomingSync>(
      vek::packets::sync::IncomingSync{}, connection->ConnectionId()));
  // Starting from the dispatched count makes sent minus dispatched the number still in flight.
  std::size_t sent = server.DatagramsDispatched();
  // Sends count datagrams, pausing whenever 32 are undispatched, then waits until all are
  // dispatched; false when either wait outlasts its guard.
  const auto send = [&](std::size_t count) {
    const std::size_t target = sent + count;
    while (sent < target) {
      if (!vek::bench::SpinUntil([&] { return sent - server.DatagramsDispatched() < kDatagramsAhead; }))
        return false;
      client.SendDatagramPacket(datagram);
      ++sent;
    }
    return vek::bench::SpinUntil([&] { return server.DatagramsDispatched() >= target; });
  };
  send(kWarmUpDatagrams);
  for (auto _ : state) {
    const std::uint64_t allocations = vek::bench::CountedAllocations();
    if (!send(kCountedDatagrams)) {
      state.SkipWithError("datagrams were lost");
      break;
    }
    state.counters["allocations_per_datagram"] =
        static_cast<double>(vek::bench::CountedAllocations() - allocations) / kCountedDatagrams;
  }
}
BENCHMARK(BM_IncomingDatagramAllocations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

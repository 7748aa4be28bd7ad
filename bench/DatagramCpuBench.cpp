// Sync datagrams (type IncomingSync, a 64-byte body) from one bound client into the in-process
// transport server, whose sync handler does nothing, while N other connections sit idle: the
// server's CPU time per datagram. The same for junk (bytes that name no packet a datagram may
// carry), and for a datagram whose handler answers it with a datagram of the same size, as the
// time and sync packets leave.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "BenchSupport.h"
#include "loadbots/ReceiveFloor.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Packet.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/HandlerSystem.h"
#include "wire/rivo/SendDatagram.h"

namespace {

using vek::testclient::TestClient;
using vek::testclient::TestServer;

// Datagrams per timed iteration.
constexpr std::size_t kDatagramsPerIteration = 2'000;
// Datagrams the client lets run ahead of the server: well below what the socket buffer holds,
// so that none is dropped.
constexpr std::size_t kDatagramsAhead = 32;
// In the junk run, every this many datagrams one is a sync, which tells when the junk before it has
// been dealt with (the socket's datagrams are handled in order).
constexpr std::size_t kJunkPerSync = 16;
// Datagrams the receive floor takes: enough to drown the timer's resolution.
constexpr std::size_t kFloorDatagrams = 100'000;

rivo::HandlerResult OnSync(rivo::DualConnection&, const vek::Packet<vek::packets::sync::IncomingSync>&) {
  return rivo::HandlerResult::Handled;
}

// A packet type no part of the protocol uses, with a body of the sync body's size; its handler
// sends it back.
struct BenchAnswered {
  std::array<std::uint8_t, 64> bytes{};
  static constexpr auto packet_type = static_cast<vek::PacketType>(231);
  static constexpr vek::Direction direction = vek::Direction::FromClient;
  static constexpr vek::DatagramUse datagram = vek::DatagramUse::Handled;
  static constexpr std::string_view type_name = "bench::Answered";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("bytes", &BenchAnswered::bytes)); }
};

rivo::HandlerResult OnAnswered(rivo::DualConnection& connection, const vek::Packet<BenchAnswered>& packet) {
  rivo::SendDatagram(connection, packet);
  return rivo::HandlerResult::Handled;
}

// The sync handler and the answering one, as a server's table holds its handlers.
std::shared_ptr<const rivo::HandlerSystem> BenchHandlers() {
  auto handlers = std::make_shared<rivo::HandlerSystem>();
  handlers->Register<vek::packets::sync::IncomingSync, &OnSync>(rivo::kAnyOnStrand);
  handlers->Register<BenchAnswered, &OnAnswered>(rivo::kAnyOnStrand);
  return handlers;
}

template <class Body>
void RunDatagrams(benchmark::State& state, std::size_t idle, bool junk = false) {
  vek::bench::RaiseOpenFileLimit();
  vek::testclient::TestServerOptions options;
  options.handlers = BenchHandlers();
  TestServer server(options);

  std::vector<int> idle_fds;
  const auto close_idle = [&] {
    for (const int fd : idle_fds) close(fd);
  };
  for (std::size_t i = 0; i < idle; ++i) {
    const int fd = vek::bench::ConnectLoopback(server.Port());
    if (fd < 0) {
      close_idle();
      state.SkipWithError(("connect: " + std::string(std::strerror(-fd))).c_str());
      return;
    }
    idle_fds.push_back(fd);
  }
  // The sending client is accepted last: a lookup that walks the connections finds it last.
  if (!TestServer::WaitUntil([&] { return server.ListedCount() == idle; }, std::chrono::seconds(60))) {
    close_idle();
    state.SkipWithError("not every idle connection was accepted");
    return;
  }
  TestClient client(server.Address(), server.Port());
  std::shared_ptr<rivo::DualConnection> connection;
  TestServer::WaitUntil([&] {
    const auto listed = server.Connections();
    if (listed.size() == idle + 1) connection = listed.back();
    return connection != nullptr;
  });
  if (!connection) {
    close_idle();
    state.SkipWithError("the sending client was not accepted");
    return;
  }
  client.BindUdp(connection->ConnectionId());
  if (!TestServer::WaitUntil([&] { return connection->GetDatagramClient() != nullptr; })) {
    close_idle();
    state.SkipWithError("the sending client's datagram was not bound");
    return;
  }

  const auto datagram = vek::SerializePacket(vek::Packet<Body>(Body{}, connection->ConnectionId()));
  // A length word and a type that no packet has: dropped once its header is read.
  const std::vector<std::uint8_t> junk_bytes(datagram.size() + 4, 0xA5);
  const std::size_t per_dispatch = junk ? kJunkPerSync : 1;
  std::size_t sent = server.DatagramsDispatched();
  double server_cpu = 0;
  std::size_t datagrams = 0;
  for (auto _ : state) {
    const vek::bench::ServerCpuClock clock;
    const std::size_t target = sent + kDatagramsPerIteration;
    while (sent < target) {
      if (!vek::bench::SpinUntil(
            [&] { return (sent - server.DatagramsDispatched()) * per_dispatch < kDatagramsAhead; }))
        break;
      for (std::size_t j = 1; j < per_dispatch; ++j) client.SendRawDatagram(junk_bytes);
      client.SendDatagramPacket(datagram);
      ++sent;
    }
    if (!vek::bench::SpinUntil([&] { return server.DatagramsDispatched() >= target; })) {
      const auto errors = server.DatagramErrors();
      state.SkipWithError(
          ("datagrams were lost" + (errors.empty() ? std::string() : ": " + errors.front())).c_str());
      break;
    }
    server_cpu += clock.Seconds();
    datagrams += kDatagramsPerIteration * per_dispatch;
  }
  close_idle();
  const double per_datagram = datagrams ? server_cpu / static_cast<double>(datagrams) : 0;
  // The floor in the same run, with the same size and pacing: what a receiver that wakes for each
  // datagram costs on this machine at the least.
  const double floor =
      vek::loadbots::ReceiveFloorCpuPerDatagram(junk ? junk_bytes.size() : datagram.size(), kFloorDatagrams,
                                                kDatagramsAhead);
  state.counters["cpu_us_per_datagram"] = per_datagram * 1e6;
  state.counters["floor_cpu_us_per_datagram"] = floor * 1e6;
  state.counters["cpu_ratio_to_floor"] = floor > 0 ? per_datagram / floor : 0;
}

void BM_DatagramCpu(benchmark::State& state) {
  RunDatagrams<vek::packets::sync::IncomingSync>(state, static_cast<std::size_t>(state.range(0)));
}
BENCHMARK(BM_DatagramCpu)->Arg(0)->Arg(1000)->Arg(3000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_JunkDatagramCpu(benchmark::State& state) {
  RunDatagrams<vek::packets::sync::IncomingSync>(state, static_cast<std::size_t>(state.range(0)), true);
}
BENCHMARK(BM_JunkDatagramCpu)->Arg(0)->Arg(3000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_DatagramAnsweredCpu(benchmark::State& state) {
  RunDatagrams<BenchAnswered>(state, 0);
}
BENCHMARK(BM_DatagramAnsweredCpu)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Sync datagrams (type IncomingSync, a 64-byte body) from one bound client into the in-process
// transport server, whose sync handler does nothing, while N other connections sit idle: the
// server's CPU time per datagram. The same for junk (bytes that name no packet a datagram may
// carry), and for a datagram whose handler answers it with a datagram of the same size, as the
// time and sync packets leave. And the whole vek-server binary, one signed-in player sending its
// states beside N idle connections: the server's CPU per datagram, its idle CPU taken out.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "loadbots/ReceiveFloor.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "testclient/TestServer.h"
#include "wire/Packet.h"
#include "wire/Vyjson.h"
#include "wire/packets/sync.h"
#include "wire/rivo/DatagramClient.h"
#include "wire/rivo/HandlerSystem.h"
#include "wire/rivo/SendDatagram.h"
#include "world/TimeCyclePack.h"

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

// Opens idle connections to the port, each only connected; on a failure the ones opened are
// closed, the benchmark is skipped with the reason and false returned.
bool OpenIdleConnections(benchmark::State& state, std::uint16_t port, std::size_t idle,
                         std::vector<int>& fds) {
  for (std::size_t i = 0; i < idle; ++i) {
    const int fd = vek::bench::ConnectLoopback(port);
    if (fd < 0) {
      for (const int open : fds) close(open);
      fds.clear();
      state.SkipWithError(("connect: " + std::string(std::strerror(-fd))).c_str());
      return false;
    }
    fds.push_back(fd);
  }
  return true;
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
  if (!OpenIdleConnections(state, server.Port(), idle, idle_fds)) return;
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
  const double floor = vek::loadbots::ReceiveFloorCpuPerDatagram(junk ? junk_bytes.size() : datagram.size(),
                                                                 kFloorDatagrams, kDatagramsAhead);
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

// Sync datagrams the binary's player sends in one run, and how many a millisecond: a pace the
// server keeps up with at any of the connection counts, and enough CPU to drown the noise of a
// busy machine.
constexpr std::size_t kBinaryDatagrams = 100'000;
constexpr std::size_t kBinaryDatagramsPerMillisecond = 25;

// CPU seconds every thread of a process has run so far, from the scheduler's own counts.
double ProcessRunSeconds(pid_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double nanoseconds = 0;
  DIR* dir = opendir(tasks.c_str());
  if (dir == nullptr) return 0;
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
    double on_cpu = 0;
    if (stat >> on_cpu) nanoseconds += on_cpu;
  }
  closedir(dir);
  return nanoseconds * 1e-9;
}

// The server's CPU seconds while this thread runs what it is given.
template <class Work>
double ServerSecondsOver(pid_t pid, Work&& work) {
  const double start = ProcessRunSeconds(pid);
  work();
  return ProcessRunSeconds(pid) - start;
}

// A time-cycle pack of one cycle with one keyframe, laid into the server's folder and chosen at
// start: without a cycle the server sends no time of day, and the time of day is how the player
// learns that its datagram side is bound.
void LayTimeCycle(vek::server::CoreServerConfig& config, const std::filesystem::path& folder) {
  vek::server::TimeCyclePack pack;
  pack.cycles.push_back({"day", {vek::server::LightingKeyframe{}}});
  const std::filesystem::path file = folder / "bench-time.json";
  std::ofstream(file) << vyjson::to_json(pack).dump();
  config.lighting.cyclePackFilenames = {file.string()};
  config.lighting.startupCycle = "day";
}

// The binary's CPU per datagram while send_one is called kBinaryDatagrams times at the bench's
// pace, its idle CPU over as long taken out, averaged over the state's iterations.
template <class SendOne>
double PacedServerCpuPerDatagram(benchmark::State& state, const vek::bench::ServerProcess& server,
                                 SendOne&& send_one) {
  const auto send_all = [&] {
    auto next = std::chrono::steady_clock::now();
    for (std::size_t sent = 0; sent < kBinaryDatagrams; sent += kBinaryDatagramsPerMillisecond) {
      for (std::size_t i = 0; i < kBinaryDatagramsPerMillisecond; ++i) send_one();
      next += std::chrono::milliseconds(1);
      std::this_thread::sleep_until(next);
    }
  };
  const auto pace = std::chrono::milliseconds(kBinaryDatagrams / kBinaryDatagramsPerMillisecond);
  double per_datagram = 0;
  std::size_t runs = 0;
  for (auto _ : state) {
    const double idle_seconds = ServerSecondsOver(server.Pid(), [&] { std::this_thread::sleep_for(pace); });
    const double busy_seconds = ServerSecondsOver(server.Pid(), send_all);
    per_datagram += (busy_seconds - idle_seconds) / static_cast<double>(kBinaryDatagrams);
    ++runs;
  }
  return runs ? per_datagram / static_cast<double>(runs) * 1e6 : 0;
}

void BM_DatagramCpuServerBinary(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  const auto idle = static_cast<std::size_t>(state.range(0));
  vek::bench::ServerProcess server(
      [](vek::server::CoreServerConfig& config, const std::filesystem::path& folder) {
        config.auth.enabled = false;
        // The idle connections must stay for the whole run, and so must the player.
        config.purgatory.enabled = false;
        LayTimeCycle(config, folder);
      });
  if (!server.Ready()) {
    state.SkipWithError("no vek-server binary that opens its game port (set VEK_SERVER_BINARY)");
    return;
  }
  std::vector<int> idle_fds;
  const auto close_idle = [&] {
    for (const int fd : idle_fds) close(fd);
  };
  if (!OpenIdleConnections(state, server.Port(), idle, idle_fds)) return;
  TestClient client("127.0.0.1", server.Port());
  const auto signed_in = vek::testclient::SignIn(client, "sender");
  client.BindUdp(signed_in.id);
  // The time of day reaches a bound player several times a second.
  if (!client.ReceiveDatagram()) {
    close_idle();
    state.SkipWithError("the player's datagram side was not bound");
    return;
  }
  // Every connection's sign-in and accept work done before anything is measured.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  std::uint64_t timestamp = 1;
  state.counters["cpu_us_per_datagram"] = PacedServerCpuPerDatagram(state, server, [&] {
    vek::packets::sync::IncomingSync sync{};
    sync.timestamp = timestamp++;
    client.SendDatagramPacket(
        vek::SerializePacket(vek::Packet<vek::packets::sync::IncomingSync>(sync, signed_in.id)));
  });
  close_idle();
}
BENCHMARK(BM_DatagramCpuServerBinary)
    ->Arg(0)
    ->Arg(1000)
    ->Arg(3000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// Sync datagrams that no signed-in player sends: from a client that holds its connection open
// without signing in and names it from its own address, or from a client that names a connection
// nobody holds. Both are dropped; the first must cost the binary about what the second does.
enum class NoPlayer { NotSignedIn, NoConnection };

void RunDatagramsOfNoPlayer(benchmark::State& state, NoPlayer kind) {
  vek::bench::ServerProcess server([](vek::server::CoreServerConfig& config, const std::filesystem::path&) {
    config.auth.enabled = false;
    // The connection that never signs in must stay for the whole run.
    config.purgatory.enabled = false;
  });
  if (!server.Ready()) {
    state.SkipWithError("no vek-server binary that opens its game port (set VEK_SERVER_BINARY)");
    return;
  }
  TestClient client("127.0.0.1", server.Port());
  // The ids a fresh server has handed out by now are few: the datagram naming this client's own id
  // binds its datagram side, and every later one reaches its connection whatever id it names.
  constexpr std::uint32_t kFirstIds = 16;
  const auto datagram_naming = [](std::uint32_t id) {
    return vek::SerializePacket(vek::Packet<vek::packets::sync::IncomingSync>({}, id));
  };
  // Accepted and listed before its id is named.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  if (kind == NoPlayer::NotSignedIn) {
    for (std::uint32_t id = 1; id <= kFirstIds; ++id) client.SendDatagramPacket(datagram_naming(id));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const auto datagram = datagram_naming(kind == NoPlayer::NotSignedIn ? 1 : 0xFFFF'FFF0u);
  state.counters["cpu_us_per_datagram"] =
      PacedServerCpuPerDatagram(state, server, [&] { client.SendDatagramPacket(datagram); });
}

void BM_NotSignedInDatagramCpuServerBinary(benchmark::State& state) {
  RunDatagramsOfNoPlayer(state, NoPlayer::NotSignedIn);
}
BENCHMARK(BM_NotSignedInDatagramCpuServerBinary)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_NoConnectionDatagramCpuServerBinary(benchmark::State& state) {
  RunDatagramsOfNoPlayer(state, NoPlayer::NoConnection);
}
BENCHMARK(BM_NoConnectionDatagramCpuServerBinary)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

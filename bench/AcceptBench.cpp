// Connections a server takes on per second over loopback, and what an idle connection costs the
// real server. A connection counts once the server has accepted it, read its first packet and
// acted on it: a keep-alive tick before sign-in makes the server close the connection, which the
// client sees. Measured on the in-process transport server and on the vek-server binary (found
// beside this program in the build, or named by VEK_SERVER_BINARY).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "core/Clock.h"
#include "core/ConfigFile.h"
#include "core/CoreHandlers.h"
#include "testclient/TestServer.h"
#include "wire/Endian.h"
#include "wire/PacketHeader.h"
#include "wire/rivo/HandlerSystem.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Connections in flight at once per timed iteration.
constexpr int kBatch = 100;
// Idle connections held to measure what one costs.
constexpr int kIdleConnections = 1000;
// Guards against a server that stopped answering; never reached by a working one.
constexpr auto kHangGuard = std::chrono::seconds(30);

// A frame holding a keep-alive tick: the length word and the header.
std::vector<std::uint8_t> KeepAliveFrame() {
  std::vector<std::uint8_t> frame(4 + vek::kPacketHeaderSize);
  quorvex::store_le<std::uint32_t>(frame.data(), static_cast<std::uint32_t>(frame.size()));
  quorvex::store_le<std::uint32_t>(frame.data() + 4, vek::kPacketMagic);
  quorvex::store_le<std::uint32_t>(frame.data() + 12,
                                   static_cast<std::uint32_t>(vek::PacketType::KeepAliveTick));
  return frame;
}

// Waits until the server has ended every stream; false when the guard runs out first.
bool WaitAllClosed(std::vector<int>& fds) {
  std::vector<pollfd> polled;
  for (const int fd : fds) polled.push_back(pollfd{fd, POLLIN | POLLRDHUP, 0});
  std::size_t open = polled.size();
  const auto guard = Clock::now() + kHangGuard;
  char sink[256];
  while (open > 0 && Clock::now() < guard) {
    if (poll(polled.data(), polled.size(), 100) < 0 && errno != EINTR) return false;
    for (auto& p : polled) {
      if (p.fd < 0 || p.revents == 0) continue;
      const ssize_t n = recv(p.fd, sink, sizeof sink, MSG_DONTWAIT);
      if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR))) continue;
      close(p.fd);
      p.fd = -1;
      --open;
    }
  }
  for (const auto& p : polled) {
    if (p.fd >= 0) close(p.fd);
  }
  fds.clear();
  return open == 0;
}

// Timed: kBatch connections opened, each sending its keep-alive tick, until the server has
// closed them all.
void RunAcceptBatches(benchmark::State& state, std::uint16_t port) {
  vek::bench::RaiseOpenFileLimit();
  const std::vector<std::uint8_t> frame = KeepAliveFrame();
  std::vector<int> fds;
  std::int64_t served = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      const int fd = vek::bench::ConnectLoopback(port);
      if (fd < 0) {
        state.SkipWithError(("connect: " + std::string(std::strerror(-fd))).c_str());
        WaitAllClosed(fds);
        return;
      }
      send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
      fds.push_back(fd);
    }
    if (!WaitAllClosed(fds)) {
      state.SkipWithError("the server did not close the connections");
      return;
    }
    served += kBatch;
  }
  state.counters["accepts_per_second"] =
      benchmark::Counter(static_cast<double>(served), benchmark::Counter::kIsRate);
}

void BM_AcceptTestServer(benchmark::State& state) {
  // The server's own handlers: a keep-alive tick before sign-in ends its connection.
  auto handlers = std::make_shared<rivo::HandlerSystem>(vek::server::SignedPlayerGate());
  vek::server::RegisterCoreHandlers(*handlers, vek::server::CoreArea{vek::server::SystemClock::Shared()});
  vek::testclient::TestServerOptions options;
  options.handlers = handlers;
  vek::testclient::TestServer server(options);
  RunAcceptBatches(state, server.Port());
}
BENCHMARK(BM_AcceptTestServer)->UseRealTime()->Unit(benchmark::kMillisecond);

// --- The server binary ---

void BM_AcceptServerBinary(benchmark::State& state) {
  vek::bench::ServerProcess server;
  if (!server.Ready()) {
    state.SkipWithError("no vek-server binary that opens its game port (set VEK_SERVER_BINARY)");
    return;
  }
  RunAcceptBatches(state, server.Port());
}
BENCHMARK(BM_AcceptServerBinary)->UseRealTime()->Unit(benchmark::kMillisecond);

// Resident memory of the server binary per idle connection: kIdleConnections connections that
// never send, held until the server lists every one of them.
void BM_IdleConnectionMemoryServerBinary(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  vek::bench::ServerProcess server;
  if (!server.Ready()) {
    state.SkipWithError("no vek-server binary that opens its game port (set VEK_SERVER_BINARY)");
    return;
  }
  double per_connection = 0;
  for (auto _ : state) {
    // Settled after the readiness connection has gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t sockets_before = vek::bench::OpenSockets(server.Pid());
    const std::size_t rss_before = vek::bench::ProcStatusKb(server.Pid(), "VmRSS:");
    std::vector<int> fds;
    for (int i = 0; i < kIdleConnections; ++i) {
      const int fd = vek::bench::ConnectLoopback(server.Port());
      if (fd < 0) break;
      fds.push_back(fd);
    }
    const auto guard = Clock::now() + kHangGuard;
    while (vek::bench::OpenSockets(server.Pid()) < sockets_before + fds.size() && Clock::now() < guard) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::size_t rss_after = vek::bench::ProcStatusKb(server.Pid(), "VmRSS:");
    per_connection =
        fds.empty() ? 0
                    : (static_cast<double>(rss_after) - static_cast<double>(rss_before)) * 1024 / fds.size();
    for (const int fd : fds) close(fd);
  }
  state.counters["rss_bytes_per_idle_connection"] = per_connection;
}
BENCHMARK(BM_IdleConnectionMemoryServerBinary)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

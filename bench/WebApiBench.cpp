// serverInfo answers a second from the vek-server binary's web API over loopback: on one kept-alive
// connection, and on a new connection for each request. An answer counts once its whole body has
// arrived.
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "BenchSupport.h"
#include "ServerBinary.h"

namespace {

constexpr std::string_view kKeptAlive = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: bench\r\n\r\n";
constexpr std::string_view kClosing =
    "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
// Guards against a server that stopped answering; never reached by a working one.
constexpr int kAnswerGuardMs = 30000;
// The server keeps a connection for this many requests; the client opens the next one itself.
constexpr int kRequestsPerKeptConnection = 20;

bool SendAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads one whole answer (head and Content-Length body); false on an error or the end of the stream.
bool ReadAnswer(int fd, std::string& pending) {
  char buffer[4096];
  for (;;) {
    const auto head_end = pending.find("\r\n\r\n");
    if (head_end != std::string::npos) {
      std::size_t length = 0;
      const auto at = pending.find("Content-Length: ");
      if (at != std::string::npos && at < head_end)
        length = std::strtoul(pending.c_str() + at + 16, nullptr, 10);
      if (pending.size() >= head_end + 4 + length) {
        pending.erase(0, head_end + 4 + length);
        return true;
      }
    }
    pollfd polled{fd, POLLIN, 0};
    if (poll(&polled, 1, kAnswerGuardMs) <= 0) return false;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<std::size_t>(n));
  }
}

struct WebApiServerBinary {
  std::uint16_t api_port = 0;
  vek::bench::ServerProcess process{
      [this](vek::server::CoreServerConfig& config, const auto&) { api_port = config.webapi.apiPort; }};
};

void BM_ServerInfoKeptAlive(benchmark::State& state) {
  WebApiServerBinary server;
  if (!server.process.Ready()) return state.SkipWithError("the vek-server binary did not start");
  int fd = -1;
  int served_here = 0;
  std::string pending;
  for (auto _ : state) {
    if (fd < 0) {
      fd = vek::bench::ConnectLoopback(server.api_port);
      served_here = 0;
      pending.clear();
      if (fd < 0) return state.SkipWithError("cannot connect to the web API");
    }
    if (!SendAll(fd, kKeptAlive) || !ReadAnswer(fd, pending)) {
      close(fd);
      return state.SkipWithError("no answer to serverInfo");
    }
    if (++served_here == kRequestsPerKeptConnection) {
      close(fd);
      fd = -1;
    }
  }
  if (fd >= 0) close(fd);
  state.counters["answers_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerInfoKeptAlive)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ServerInfoNewConnection(benchmark::State& state) {
  WebApiServerBinary server;
  if (!server.process.Ready()) return state.SkipWithError("the vek-server binary did not start");
  std::string pending;
  for (auto _ : state) {
    const int fd = vek::bench::ConnectLoopback(server.api_port);
    if (fd < 0) return state.SkipWithError("cannot connect to the web API");
    pending.clear();
    const bool answered = SendAll(fd, kClosing) && ReadAnswer(fd, pending);
    close(fd);
    if (!answered) return state.SkipWithError("no answer to serverInfo");
  }
  state.counters["answers_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ServerInfoNewConnection)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

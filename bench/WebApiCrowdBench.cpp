// The vek-server binary's web API beside crowds of hostile clients over loopback, each from many
// addresses with as many connections as an address may hold:
// - clients that ask for a 1 MiB resource again and again, pipelined, and never read: how much the
//   server's resident memory grows while they wait, and how much it still holds once they left;
// - clients that pipeline 16 KiB heads of thousands of tiny fields and connect again when cut: how
//   long serverInfo takes for a fresh address meanwhile.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "core/Sha256Hex.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// As many as one address may hold.
constexpr int kConnectionsPerAddress = 8;
constexpr int kReaderAddresses = 128;
constexpr std::size_t kResourceBytes = 1024 * 1024;
constexpr int kRequestsPerReader = 20;
constexpr int kHeavyAddresses = 64;
constexpr int kHeadsPerConnection = 20;
// Just within the largest head the server takes.
constexpr std::size_t kHeavyHeadBytes = 16 * 1024 - 64;
constexpr int kFreshSamples = 15;
// Guards against a server that stopped serving; never reached by a working one.
constexpr auto kGuard = std::chrono::seconds(60);
// A connect the server's backlog holds up is given up and tried again.
constexpr timeval kConnectGuard{1, 0};

// "127.<a>.<b>.1": one loopback address per number.
std::string Address(int number) {
  return "127." + std::to_string(number / 256) + "." + std::to_string(number % 256) + ".1";
}

// A socket from the loopback address `from` connected to 127.0.0.1:port, or -1.
int ConnectFrom(const std::string& from, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kConnectGuard, sizeof kConnectGuard);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, from.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &remote.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Resets the process's peak resident memory to what it holds now.
void ResetPeakMemory(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// KiB to MiB.
double Mib(double kib) {
  return kib / 1024;
}

void BM_SlowResourceReaders(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  std::string contents(kResourceBytes, '\0');
  std::mt19937 random(7);
  for (char& c : contents) c = static_cast<char>(random());
  vek::bench::ServerProcess server([&](vek::server::CoreServerConfig&, const fs::path& folder) {
    fs::create_directories(folder / "resources" / "misc");
    std::ofstream(folder / "resources" / "misc" / "big.bin", std::ios::binary) << contents;
  });
  if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
  const std::uint16_t api_port = server.ApiPort();
  const std::string request =
      "GET /vek/api/v1/resources/" + vek::Sha256Hex(contents) + " HTTP/1.1\r\nHost: bench\r\n\r\n";
  std::string pipelined;
  for (int i = 0; i < kRequestsPerReader; ++i) pipelined += request;
  double growth_mib = 0;
  double held_after_mib = 0;
  std::size_t readers_count = 0;
  for (auto _ : state) {
    const std::size_t sockets_before = vek::bench::OpenSockets(server.Pid());
    const std::size_t rss_before = vek::bench::ProcStatusKb(server.Pid(), "VmRSS:");
    ResetPeakMemory(server.Pid());
    std::vector<pollfd> readers;
    for (int a = 0; a < kReaderAddresses; ++a) {
      for (int c = 0; c < kConnectionsPerAddress; ++c) {
        const int fd = ConnectFrom(Address(256 + a), api_port);
        if (fd < 0) continue;
        if (!SendAll(fd, pipelined)) {
          close(fd);
          continue;
        }
        readers.push_back(pollfd{fd, POLLIN, 0});
      }
    }
    readers_count = readers.size();
    // Until every reader has an answer coming, which the server then holds for it.
    std::vector<bool> answered(readers.size(), false);
    std::size_t answered_count = 0;
    const auto guard = Clock::now() + kGuard;
    while (answered_count < readers.size() && Clock::now() < guard) {
      poll(readers.data(), readers.size(), 100);
      for (std::size_t i = 0; i < readers.size(); ++i) {
        if (!answered[i] && readers[i].revents != 0) {
          answered[i] = true;
          ++answered_count;
          readers[i].events = 0;
        }
      }
    }
    const std::size_t peak = vek::bench::ProcStatusKb(server.Pid(), "VmHWM:");
    for (const pollfd& reader : readers) close(reader.fd);
    const auto gone = Clock::now() + kGuard;
    while (vek::bench::OpenSockets(server.Pid()) > sockets_before && Clock::now() < gone) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::size_t rss_after = vek::bench::ProcStatusKb(server.Pid(), "VmRSS:");
    growth_mib = Mib(static_cast<double>(peak) - static_cast<double>(rss_before));
    held_after_mib = Mib(static_cast<double>(rss_after) - static_cast<double>(rss_before));
  }
  state.counters["readers"] = static_cast<double>(readers_count);
  state.counters["rss_growth_mib"] = growth_mib;
  state.counters["rss_held_after_mib"] = held_after_mib;
}
BENCHMARK(BM_SlowResourceReaders)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Connections that pipeline heavy heads from many addresses, read and drop whatever comes back, and
// connect again whenever the server cuts them; on a thread of their own.
class HeavyHeadCrowd {
 public:
  HeavyHeadCrowd(std::uint16_t port, int addresses) : port_(port) {
    std::string head = "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: bench\r\n";
    while (head.size() + 5 + 2 <= kHeavyHeadBytes) head += "a:b\r\n";
    head += "\r\n";
    for (int i = 0; i < kHeadsPerConnection; ++i) payload_ += head;
    for (int a = 0; a < addresses; ++a) {
      for (int c = 0; c < kConnectionsPerAddress; ++c) slots_.push_back(Slot{Address(256 + a)});
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~HeavyHeadCrowd() {
    stop_ = true;
    thread_.join();
    for (const Slot& slot : slots_) {
      if (slot.fd >= 0) close(slot.fd);
    }
  }
  HeavyHeadCrowd(const HeavyHeadCrowd&) = delete;
  HeavyHeadCrowd& operator=(const HeavyHeadCrowd&) = delete;

  std::size_t Opened() const { return opened_; }
  std::size_t Size() const { return slots_.size(); }

 private:
  struct Slot {
    std::string from;
    int fd = -1;
    std::size_t sent = 0;
  };

  void Run() {
    std::vector<pollfd> polled;
    char sink[16384];
    while (!stop_) {
      for (Slot& slot : slots_) {
        if (stop_) return;
        if (slot.fd >= 0) continue;
        slot.fd = ConnectFrom(slot.from, port_);
        if (slot.fd < 0) continue;
        fcntl(slot.fd, F_SETFL, fcntl(slot.fd, F_GETFL) | O_NONBLOCK);
        slot.sent = 0;
        ++opened_;
      }
      polled.clear();
      for (const Slot& slot : slots_) {
        const short events = static_cast<short>(POLLIN | (slot.sent < payload_.size() ? POLLOUT : 0));
        polled.push_back(pollfd{slot.fd, events, 0});
      }
      poll(polled.data(), polled.size(), 50);
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        Slot& slot = slots_[i];
        if (slot.fd < 0 || polled[i].revents == 0) continue;
        bool cut = (polled[i].revents & (POLLERR | POLLHUP)) != 0;
        if (!cut && (polled[i].revents & POLLIN) != 0) cut = recv(slot.fd, sink, sizeof sink, 0) <= 0;
        if (!cut && (polled[i].revents & POLLOUT) != 0) {
          const ssize_t n =
              send(slot.fd, payload_.data() + slot.sent, payload_.size() - slot.sent, MSG_NOSIGNAL);
          if (n > 0) slot.sent += static_cast<std::size_t>(n);
          cut = n < 0 && errno != EAGAIN;
        }
        if (cut) {
          close(slot.fd);
          slot.fd = -1;
        }
      }
    }
  }

  const std::uint16_t port_;
  std::string payload_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::thread thread_;
};

// Seconds until serverInfo has answered a new connection from `from` in full; negative when it did
// not within the guard.
double FreshServerInfoSeconds(std::uint16_t port, const std::string& from) {
  const auto start = Clock::now();
  const int fd = ConnectFrom(from, port);
  if (fd < 0) return -1;
  const bool sent =
      SendAll(fd, "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
  std::string answer;
  char buffer[4096];
  pollfd polled{fd, POLLIN, 0};
  while (sent && Clock::now() < start + kGuard && poll(&polled, 1, 1000) >= 0) {
    if (polled.revents == 0) continue;
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (answer.rfind("HTTP/1.1 200 ", 0) != 0 || answer.back() != '}') return -1;
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_FreshServerInfoBesideHeavyHeads(benchmark::State& state) {
  vek::bench::RaiseOpenFileLimit();
  vek::bench::ServerProcess server;
  if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
  std::vector<double> seconds;
  for (auto _ : state) {
    HeavyHeadCrowd crowd(server.ApiPort(), kHeavyAddresses);
    if (!vek::bench::SpinUntil([&] { return crowd.Opened() >= crowd.Size(); }, kGuard))
      return state.SkipWithError("the crowd could not connect");
    for (int i = 0; i < kFreshSamples; ++i) {
      const double taken = FreshServerInfoSeconds(server.ApiPort(), Address(200 * 256 + i));
      if (taken < 0) return state.SkipWithError("no answer to a fresh serverInfo");
      seconds.push_back(taken);
    }
  }
  std::sort(seconds.begin(), seconds.end());
  state.counters["median_s"] = seconds[seconds.size() / 2];
  state.counters["worst_s"] = seconds.back();
}
BENCHMARK(BM_FreshServerInfoBesideHeavyHeads)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

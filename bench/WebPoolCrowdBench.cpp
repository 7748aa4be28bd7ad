// How often (and how fast) the vek-server binary answers a fresh address's serverInfo while 512
// addresses keep 8 web connections each asking for account checks, which wait on the worker pool
// (or for resources nobody has, which the worker pool answers): against an
// accounts service answering in 0.3 s; or against local accounts beside a crowd of sign-ins queued
// on a roles service answering in 0.5 s, or at once. The crowd asks again as soon as it has an
// answer, as an attacker does. Then how long SIGTERM takes to end the server, the crowd still asking.
// And how often a fresh address's resource download and account check are answered while a few
// addresses keep every account-check place busy, each with as many checks as it may have waiting:
// of their own valid accounts against an accounts service answering in 0.3 s or hanging, or wrong
// guesses at fresh names against one that hangs; and beside crowds that also keep the whole waiting
// line full (32 or 48 addresses with 4 checks each, 512 or 1,000 with one). And how often fresh
// addresses' account checks, one or several in flight, are answered beside crowds of 2,000 to 16,000
// addresses each keeping one check in flight, and beside crowds of 8,000 to 131,072 addresses that
// pace themselves, every address coming back only after 17 or 60 s. And how often addresses that
// checked once with the line empty are answered when they come back 20 s later beside a crowd of
// 2,000 addresses keeping the line full, and fresh addresses beside them. And how many players who
// checked 5 s before are answered within a minute, asking again as each 503's Retry-After says,
// beside a crowd of 2,000 addresses that has just begun to come back every 8 s.
#include <benchmark/benchmark.h>

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "core/Sha256Hex.h"
#include "login/gpauth/sqlite/SqlAuthService.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"
#include "wire/packets/login.h"

namespace {

using Clock = std::chrono::steady_clock;
using vek::testclient::ClientOptions;
using vek::testclient::TestClient;

constexpr int kCrowdAddresses = 512;
constexpr int kConnectionsPerAddress = 8;
constexpr int kHandshakesPerSignInAddress = 8;
constexpr int kProbes = 40;
// How long a server list waits for an answer before it shows the server as down.
constexpr auto kServerListPatience = std::chrono::seconds(5);
// Guards against a server that does not end; the old server took minutes.
constexpr auto kStopGuard = std::chrono::seconds(120);
constexpr std::size_t kServiceThreads = 64;
constexpr const char* kAccountAnswer =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";
constexpr const char* kRoleAnswer =
    R"({"definition":{"role":"Supporter","fe_name":"VIP","show_fe_name":true,"color":[0.25,0.5,0.75,1]}})";

// An outside service that answers every request with body after a fixed delay.
class SlowService {
 public:
  SlowService(std::chrono::milliseconds delay, std::string body) : delay_(delay), body_(std::move(body)) {
    server_.new_task_queue = [] { return new httplib::ThreadPool(kServiceThreads); };
    const auto answer = [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      finishing_.wait_for(lock, delay_, [this] { return finished_; });
      response.set_content(body_, "application/json");
    };
    server_.Get(".*", answer);
    server_.Post(".*", answer);
    port_ = static_cast<std::uint16_t>(server_.bind_to_any_port("127.0.0.1"));
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~SlowService() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    finishing_.notify_all();
    vek::bench::SpinUntil([this] { return server_.is_running(); });
    server_.stop();
    thread_.join();
  }
  SlowService(const SlowService&) = delete;
  SlowService& operator=(const SlowService&) = delete;
  std::uint16_t Port() const { return port_; }

 private:
  const std::chrono::milliseconds delay_;
  const std::string body_;
  // Guards finished_; the requests being delayed wait on finishing_, so a service that hangs ends.
  std::mutex mutex_;
  std::condition_variable finishing_;
  bool finished_ = false;
  httplib::Server server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A counter that reports the total summed over the runs as the average of a run.
benchmark::Counter AverageOf(double total) {
  return benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

// Account checks go to the given service on loopback.
void UseRemoteAccounts(vek::server::CoreServerConfig& config, std::uint16_t accounts_port) {
  config.auth.enabled = true;
  config.auth.method = "remote";
  config.auth.remote.apiUrl = "127.0.0.1";
  config.auth.remote.apiPort = accounts_port;
  config.auth.remote.apiToken = "bench";
}

// The server binary whose account checks go to an accounts service answering each in 0.3 s.
struct ServerBesideSlowAccounts {
  SlowService accounts{std::chrono::milliseconds(300), kAccountAnswer};
  vek::bench::ServerProcess server{
      [this](vek::server::CoreServerConfig& config, const std::filesystem::path&) {
        UseRemoteAccounts(config, accounts.Port());
      }};
};

sockaddr_in Loopback(const std::string& address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  return where;
}

// A non-blocking socket from the given loopback address, its connect under way; -1 on failure.
int StartConnect(const std::string& from, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  const int one = 1;
  // The port is picked at connect, for the whole address pair, so a crowd that reconnects fast
  // does not run out of ports.
  setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
  const sockaddr_in local = Loopback(from, 0);
  const sockaddr_in remote = Loopback("127.0.0.1", port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
      (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

// An account check's request with this body, its connection closed after the answer.
std::string CheckAuthRequest(const std::string& body) {
  return "POST /vek/api/v1/checkAuth HTTP/1.1\r\nHost: bench\r\nContent-Type: application/json\r\n"
         "Connection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The body of an account check: the address's number in the crowd and the count of checks the
// crowd has asked so far.
using CheckBody = std::function<std::string(int address, std::size_t asked)>;
// A whole request of a crowd address, from the same two.
using CrowdRequest = std::function<std::string(int address, std::size_t asked)>;

CrowdRequest ChecksOf(CheckBody body) {
  return [body = std::move(body)](int address, std::size_t asked) {
    return CheckAuthRequest(body(address, asked));
  };
}

CrowdRequest CrowdChecks() {
  return ChecksOf(
      [](int, std::size_t) { return std::string(R"({"username":"crowd","password":"secret"})"); });
}

// Downloads of resources nobody has, which the worker pool answers with 404.
CrowdRequest UnknownResources() {
  return [](int, std::size_t asked) {
    return "GET /vek/api/v1/resources/unknown" + std::to_string(asked) +
           " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
  };
}

// Addresses with a number of connections each (by default 512 with 8), every one asking (by
// default for an account check) and asking again on a new connection as soon as the last one has
// been answered and closed.
class AskingCrowd {
 public:
  explicit AskingCrowd(std::uint16_t port, int addresses = kCrowdAddresses,
                       int connections_per_address = kConnectionsPerAddress,
                       CrowdRequest request = CrowdChecks(), int second_octet = 1)
      : port_(port), epoll_(epoll_create1(EPOLL_CLOEXEC)), request_(std::move(request)) {
    for (int a = 0; a < addresses; ++a) {
      for (int c = 0; c < connections_per_address; ++c) {
        slots_.push_back(Slot{"127." + std::to_string(second_octet) + "." + std::to_string(1 + a / 250) +
                                  "." + std::to_string(1 + a % 250),
                              a});
      }
    }
    thread_ = std::thread([this] { Run(); });
  }
  ~AskingCrowd() {
    stop_ = true;
    thread_.join();
    for (Slot& slot : slots_) {
      if (slot.fd >= 0) close(slot.fd);
    }
    close(epoll_);
  }
  AskingCrowd(const AskingCrowd&) = delete;
  AskingCrowd& operator=(const AskingCrowd&) = delete;

  std::size_t Opened() const { return opened_; }
  std::size_t Answered() const { return answered_; }
  std::size_t Refused() const { return refused_; }

 private:
  struct Slot {
    std::string from;
    int address = 0;
    int fd = -1;
    bool sent = false;
    bool refused = false;
  };

  void Open(std::size_t index) {
    Slot& slot = slots_[index];
    slot.fd = StartConnect(slot.from, port_);
    slot.sent = false;
    slot.refused = false;
    if (slot.fd < 0) return;
    ++opened_;
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.u64 = index;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, slot.fd, &event);
  }

  void Reopen(std::size_t index) {
    Slot& slot = slots_[index];
    epoll_ctl(epoll_, EPOLL_CTL_DEL, slot.fd, nullptr);
    close(slot.fd);
    slot.fd = -1;
    Open(index);
  }

  void Serve(std::size_t index, std::uint32_t events) {
    Slot& slot = slots_[index];
    if (!slot.sent && (events & EPOLLOUT) && !(events & (EPOLLERR | EPOLLHUP))) {
      // The request is far smaller than a socket's buffer: it goes whole or not at all.
      const std::string request = request_(slot.address, asked_++);
      if (send(slot.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(request.size())) {
        return Reopen(index);
      }
      slot.sent = true;
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP;
      event.data.u64 = index;
      epoll_ctl(epoll_, EPOLL_CTL_MOD, slot.fd, &event);
      return;
    }
    char buffer[4096];
    for (;;) {
      const ssize_t n = recv(slot.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (!slot.refused &&
            std::string_view(buffer, static_cast<std::size_t>(n)).rfind("HTTP/1.1 503 ", 0) == 0) {
          slot.refused = true;
          ++refused_;
        }
        continue;
      }
      if (n < 0 && errno == EAGAIN) return;
      break;
    }
    if (slot.sent) ++answered_;
    Reopen(index);
  }

  void Run() {
    for (std::size_t i = 0; i < slots_.size() && !stop_; ++i) Open(i);
    std::vector<epoll_event> events(256);
    while (!stop_) {
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 50);
      for (int i = 0; i < n; ++i) Serve(events[i].data.u64, events[i].events);
      // A slot whose socket could not be had (no port, no descriptor) tries again.
      for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].fd < 0) Open(i);
      }
    }
  }

  const std::uint16_t port_;
  const int epoll_;
  const CrowdRequest request_;
  std::size_t asked_ = 0;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> refused_{0};
  std::thread thread_;
};

// How long the request from this address took to be answered 200, when it was within a server
// list's patience. Each answer that comes within it, 200 or not, is counted in other_answers.
std::optional<double> AnswerSeconds(std::uint16_t port, const std::string& from, const std::string& request,
                                    int* other_answers = nullptr) {
  const auto asked = Clock::now();
  const auto deadline = asked + kServerListPatience;
  const auto left_ms = [&] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
  };
  const int fd = StartConnect(from, port);
  if (fd < 0) return std::nullopt;
  pollfd polled{fd, POLLOUT, 0};
  bool answered = false;
  if (poll(&polled, 1, left_ms()) == 1 && !(polled.revents & (POLLERR | POLLHUP)) &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
    std::string text;
    char buffer[4096];
    polled = pollfd{fd, POLLIN, 0};
    while (text.size() < 13 && poll(&polled, 1, left_ms()) == 1) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    answered = text.rfind("HTTP/1.1 200 ", 0) == 0;
    if (other_answers && !answered && text.rfind("HTTP/1.1 ", 0) == 0) ++*other_answers;
  }
  close(fd);
  if (!answered) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - asked).count();
}

bool AnsweredOk(std::uint16_t port, const std::string& from, const std::string& request) {
  return AnswerSeconds(port, from, request).has_value();
}

// Each of `count` addresses sends one check, all side by side; how many are answered 200.
template <typename From>
int AnsweredSideBySide(std::uint16_t port, int count, From from, const std::string& request) {
  std::atomic<int> answered{0};
  std::vector<std::thread> askers;
  for (int p = 0; p < count; ++p)
    askers.emplace_back([&, p] { answered += AnsweredOk(port, from(p), request); });
  for (std::thread& asker : askers) asker.join();
  return answered;
}

std::optional<double> ServerInfoAnswerSeconds(std::uint16_t port, const std::string& from) {
  return AnswerSeconds(port, from,
                       "GET /vek/api/v1/serverInfo HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n");
}

// The sign-in crowd: from each address, handshakes of accounts that exist, sent at once.
std::vector<std::unique_ptr<TestClient>> SignInCrowd(std::uint16_t port, int addresses) {
  std::vector<std::unique_ptr<TestClient>> crowd;
  for (int k = 0; k < addresses; ++k) {
    for (int h = 0; h < kHandshakesPerSignInAddress; ++h) {
      ClientOptions options;
      options.tcp_local_address = "127.2.0." + std::to_string(k + 1);
      options.udp_local_address = options.tcp_local_address;
      crowd.push_back(std::make_unique<TestClient>("127.0.0.1", port, options));
      vek::packets::login::HandshakeRequest request;
      request.username = "crowd" + std::to_string(k) + "_" + std::to_string(h);
      request.access_token = "pw";
      request.hwid = vek::testclient::kDefaultHwid;
      crowd.back()->Send(request);
    }
  }
  return crowd;
}

// When the file found at this path was last written, in nanoseconds; 0 when there is none. The
// server writes the configuration back by renaming a new file over it, which a later time shows.
// The inode number does not: the stop writes the file twice (at its end and when the configuration
// object goes), and ext4 hands the number the first write freed to the second one, so the file
// often ends with the number it started with.
long long WrittenAtNs(const std::filesystem::path& file) {
  struct stat info {};
  if (stat(file.c_str(), &info) != 0) return 0;
  return static_cast<long long>(info.st_mtim.tv_sec) * 1'000'000'000LL + info.st_mtim.tv_nsec;
}

// The middle of the times, 0 for none.
double Median(std::vector<double> times) {
  if (times.empty()) return 0;
  std::nth_element(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2), times.end());
  return times[times.size() / 2];
}

// Arguments: the accounts service's answer time in ms (0: local accounts), the roles service's,
// the addresses of the sign-in crowd, and what the crowd asks for: 0 account checks, 1 resources
// nobody has.
void BM_ServerInfoBesideCheckAuthCrowd(benchmark::State& state) {
  const std::chrono::milliseconds accounts_delay(state.range(0));
  const std::chrono::milliseconds roles_delay(state.range(1));
  const auto sign_in_addresses = static_cast<int>(state.range(2));
  const bool unknown_resources = state.range(3) != 0;
  vek::bench::RaiseOpenFileLimit();
  double answered_share = 0;
  double median_answer = 0;
  double stop_seconds = 0;
  double clean_stops = 0;
  double crowd_refused = 0;
  for (auto _ : state) {
    SlowService accounts(accounts_delay, kAccountAnswer);
    SlowService roles(roles_delay, kRoleAnswer);
    std::uint16_t api_port = 0;
    std::filesystem::path config_file;
    vek::bench::ServerProcess server(
        [&](vek::server::CoreServerConfig& config, const std::filesystem::path& folder) {
          api_port = config.webapi.apiPort;
          config_file = folder / "core-server.json";
          config.auth.enabled = true;
          config.roles.apiUrl = "127.0.0.1";
          config.roles.apiPort = roles.Port();
          if (accounts_delay.count() > 0) {
            UseRemoteAccounts(config, accounts.Port());
          } else {
            config.auth.method = "local";
            gpauth::sqlite::SqlAuthService store((folder / config.auth.local.dbPath).string());
            for (int k = 0; k < sign_in_addresses; ++k) {
              for (int h = 0; h < kHandshakesPerSignInAddress; ++h) {
                store.CreateAccount("crowd" + std::to_string(k) + "_" + std::to_string(h), "pw",
                                    gpauth::AuthAccessLevelType::Regular);
              }
            }
          }
        });
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    const long long config_written_before = WrittenAtNs(config_file);

    const auto signing_in = SignInCrowd(server.Port(), sign_in_addresses);
    AskingCrowd crowd(api_port, kCrowdAddresses, kConnectionsPerAddress,
                      unknown_resources ? UnknownResources() : CrowdChecks());
    if (!vek::bench::SpinUntil([&] { return crowd.Opened() >= kCrowdAddresses * kConnectionsPerAddress; },
                               std::chrono::seconds(60))) {
      return state.SkipWithError("the crowd could not open its connections");
    }
    std::vector<double> times;
    for (int p = 0; p < kProbes; ++p) {
      if (const auto seconds = ServerInfoAnswerSeconds(api_port, "127.3.0." + std::to_string(p + 1)))
        times.push_back(*seconds);
    }
    answered_share += static_cast<double>(times.size()) / kProbes;
    median_answer += Median(times);
    crowd_refused += crowd.Answered() > 0 ? static_cast<double>(crowd.Refused()) / crowd.Answered() : 0;

    const auto stop = server.StopWithSignal(SIGTERM, kStopGuard);
    stop_seconds += stop.seconds;
    const bool written_back = WrittenAtNs(config_file) > config_written_before;
    clean_stops += stop.exit_code == 0 && written_back;
    // One line per run, so that a stop that is not clean says which half failed.
    std::fprintf(stderr, "stop: exit code %d after %.2f s, configuration %s\n", stop.exit_code, stop.seconds,
                 written_back ? "written back" : "not written back");
  }
  state.counters["serverinfo_answered_share"] = AverageOf(answered_share);
  state.counters["serverinfo_median_s"] = AverageOf(median_answer);
  state.counters["stop_s"] = AverageOf(stop_seconds);
  state.counters["clean_stop_share"] = AverageOf(clean_stops);
  state.counters["crowd_refused_share"] = AverageOf(crowd_refused);
}
BENCHMARK(BM_ServerInfoBesideCheckAuthCrowd)
    ->Args({300, 0, 0, 0})
    ->Args({0, 500, 32, 0})
    ->Args({0, 0, 32, 0})
    ->Args({0, 500, 32, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A resource the fresh addresses download, and a delay no run outlasts: the accounts service hangs.
const std::string kDownload = "a resource a fresh address downloads";
constexpr auto kHanging = std::chrono::hours(1);
constexpr int kFreshProbes = 40;
// As many account checks as one address may have waiting at once.
constexpr int kChecksPerCrowdAddress = 4;
constexpr const char* kWrongPasswordAnswer =
    R"({"status":200,"message":"Wrong password","auth_status":"InvalidPassword","access_level":"Regular","account_id":0})";

// Arguments: the crowd's addresses; the accounts service's answer time in ms (0: it hangs); 0 when
// the crowd checks each address's own valid account, 1 when it guesses wrong passwords at fresh
// names; the account checks each crowd address keeps in flight (4 unless given). Then how often a
// fresh address's resource download and, against an answering service, its own account check are
// answered 200, and how many of the checks of a web site keeping 4 in flight beside the crowd are.
void BM_FreshAddressBesideItsOwnChecksCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::milliseconds delay(state.range(1));
  const bool guessing = state.range(2) != 0;
  const int per_address = state.range(3) > 0 ? static_cast<int>(state.range(3)) : kChecksPerCrowdAddress;
  vek::bench::RaiseOpenFileLimit();
  double downloads = 0;
  double checks = 0;
  double site_checks = 0;
  double site_checks_ok = 0;
  for (auto _ : state) {
    SlowService accounts(delay.count() > 0 ? std::chrono::milliseconds(delay) : kHanging,
                         guessing ? kWrongPasswordAnswer : kAccountAnswer);
    std::uint16_t api_port = 0;
    vek::bench::ServerProcess server(
        [&](vek::server::CoreServerConfig& config, const std::filesystem::path& folder) {
          api_port = config.webapi.apiPort;
          UseRemoteAccounts(config, accounts.Port());
          const std::filesystem::path misc = folder / config.resources.resourcesRoot / "misc";
          std::filesystem::create_directories(misc);
          std::ofstream(misc / "download.bin", std::ios::binary) << kDownload;
        });
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    AskingCrowd crowd(api_port, addresses, per_address, ChecksOf([guessing](int address, std::size_t asked) {
                        const std::string name =
                            guessing ? "guess" + std::to_string(asked) : "own" + std::to_string(address);
                        return R"({"username":")" + name + R"(","password":")" + (guessing ? "wrong" : "pw") +
                               R"("})";
                      }));
    if (!vek::bench::SpinUntil(
            [&] { return crowd.Opened() >= static_cast<std::size_t>(addresses * per_address); },
            std::chrono::seconds(60))) {
      return state.SkipWithError("the crowd could not open its connections");
    }
    // The crowd's checks reach their places.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string download = "GET /vek/api/v1/resources/" + vek::Sha256Hex(kDownload) +
                                 " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
    int downloaded = 0;
    int checked = 0;
    for (int p = 0; p < kFreshProbes; ++p) {
      downloaded += AnsweredOk(api_port, "127.3.0." + std::to_string(p + 1), download);
      if (delay.count() > 0) {
        checked += AnsweredOk(api_port, "127.3.1." + std::to_string(p + 1),
                              CheckAuthRequest(R"({"username":"fresh","password":"pw"})"));
      }
    }
    downloads += static_cast<double>(downloaded) / kFreshProbes;
    checks += static_cast<double>(checked) / kFreshProbes;
    if (delay.count() > 0) {
      // A web site beside the crowd, keeping 4 checks of its own users in flight for a while.
      // From an address of its own, apart from the crowd's.
      AskingCrowd site(api_port, 1, kChecksPerCrowdAddress, ChecksOf([](int, std::size_t asked) {
                         return R"({"username":"site)" + std::to_string(asked) + R"(","password":"pw"})";
                       }),
                       4);
      std::this_thread::sleep_for(std::chrono::seconds(5));
      if (site.Answered() > 0)
        site_checks +=
            static_cast<double>(site.Answered() - site.Refused()) / static_cast<double>(site.Answered());
      site_checks_ok += static_cast<double>(site.Answered() - site.Refused());
    }
    server.StopWithSignal(SIGTERM, kStopGuard);
  }
  state.counters["download_answered_share"] = AverageOf(downloads);
  if (delay.count() > 0) {
    state.counters["check_answered_share"] = AverageOf(checks);
    state.counters["site_check_answered_share"] = AverageOf(site_checks);
    // How many of its checks were answered 200 in those 5 s: its share of the places.
    state.counters["site_checks_answered_200"] = AverageOf(site_checks_ok);
  }
}
BENCHMARK(BM_FreshAddressBesideItsOwnChecksCrowd)
    ->Args({16, 300, 0, 0})
    ->Args({20, 0, 0, 0})
    ->Args({40, 0, 1, 0})
    ->Args({64, 300, 0, 1})
    // Crowds that keep every place and the whole waiting line full against an answering service:
    // a fresh address's check takes a line place of the address holding most.
    ->Args({32, 300, 0, 0})
    ->Args({48, 300, 0, 0})
    ->Args({512, 300, 0, 1})
    ->Args({1000, 300, 0, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Fresh addresses asking one account check each, this many at once, while a crowd of many
// addresses keeps one check each in flight against an accounts service answering in 0.3 s, asking
// again the moment it is answered or refused: far more addresses than the web API holds connections,
// so the listen queue overflows and the kernel retries many of the crowd's connections seconds later.
constexpr int kFreshChecks = 48;

// Arguments: the crowd's addresses; the fresh addresses asking at once.
void BM_FreshChecksBesideOneCheckCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const auto in_flight = static_cast<int>(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double answered_share = 0;
  double median_answer = 0;
  double crowd_refused = 0;
  for (auto _ : state) {
    ServerBesideSlowAccounts beside;
    vek::bench::ServerProcess& server = beside.server;
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    const std::uint16_t api_port = server.ApiPort();
    AskingCrowd crowd(api_port, addresses, 1, ChecksOf([](int address, std::size_t) {
                        return R"({"username":"own)" + std::to_string(address) + R"(","password":"pw"})";
                      }));
    if (!vek::bench::SpinUntil([&] { return crowd.Opened() >= static_cast<std::size_t>(addresses); },
                               std::chrono::seconds(60))) {
      return state.SkipWithError("the crowd could not open its connections");
    }
    // The crowd fills the places, the line and the listen queue, and some of it is retried by the
    // kernel for longer than the line remembers a refused address.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    std::mutex times_mutex;
    std::vector<double> times;
    std::vector<std::thread> newcomers;
    for (int t = 0; t < in_flight; ++t) {
      newcomers.emplace_back([&, t] {
        for (int p = t; p < kFreshChecks; p += in_flight) {
          const auto seconds = AnswerSeconds(
              api_port, "127.3." + std::to_string(1 + p / 250) + "." + std::to_string(1 + p % 250),
              CheckAuthRequest(R"({"username":"fresh","password":"pw"})"));
          if (!seconds) continue;
          std::lock_guard lock(times_mutex);
          times.push_back(*seconds);
        }
      });
    }
    for (std::thread& newcomer : newcomers) newcomer.join();
    answered_share += static_cast<double>(times.size()) / kFreshChecks;
    median_answer += Median(times);
    crowd_refused += crowd.Answered() > 0 ? static_cast<double>(crowd.Refused()) / crowd.Answered() : 0;
    server.StopWithSignal(SIGTERM, kStopGuard);
  }
  state.counters["check_answered_share"] = AverageOf(answered_share);
  state.counters["check_median_s"] = AverageOf(median_answer);
  state.counters["crowd_refused_share"] = AverageOf(crowd_refused);
}
BENCHMARK(BM_FreshChecksBesideOneCheckCrowd)
    ->Args({2000, 1})
    ->Args({4000, 1})
    ->Args({6000, 1})
    ->Args({16000, 1})
    ->Args({6000, 4})
    ->Args({16000, 4})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Addresses that checked once while the line was empty come back, one check each, beside a crowd
// keeping every place and the whole waiting line full (one check per address, asking again the
// moment it is answered or refused) against an accounts service answering in 0.3 s; a fresh
// address asks beside each of them.
constexpr int kReturning = 40;

// Arguments: the crowd's addresses; how long after their first check the returning addresses come
// back, in seconds. How many of the returning and of the fresh addresses' checks are answered 200
// within 5 s, and how fast.
void BM_ReturningChecksBesideOneCheckCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::seconds back_after(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double first_share = 0;
  double returning_share = 0;
  double returning_median = 0;
  double fresh_share = 0;
  double fresh_median = 0;
  double crowd_refused = 0;
  const std::string check = CheckAuthRequest(R"({"username":"player","password":"pw"})");
  for (auto _ : state) {
    ServerBesideSlowAccounts beside;
    vek::bench::ServerProcess& server = beside.server;
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    const std::uint16_t api_port = server.ApiPort();
    const auto returning_from = [](int p) { return "127.4.0." + std::to_string(p + 1); };

    // With the line empty, each returning address checks once, all of them side by side.
    const auto first_checked = Clock::now();
    const int first_answered = AnsweredSideBySide(api_port, kReturning, returning_from, check);
    AskingCrowd crowd(api_port, addresses, 1, ChecksOf([](int address, std::size_t) {
                        return R"({"username":"own)" + std::to_string(address) + R"(","password":"pw"})";
                      }));
    if (!vek::bench::SpinUntil([&] { return crowd.Opened() >= static_cast<std::size_t>(addresses); },
                               std::chrono::seconds(60))) {
      return state.SkipWithError("the crowd could not open its connections");
    }
    std::this_thread::sleep_until(first_checked + back_after);
    std::vector<double> returning;
    std::vector<double> fresh;
    for (int p = 0; p < kReturning; ++p) {
      if (const auto seconds = AnswerSeconds(api_port, returning_from(p), check))
        returning.push_back(*seconds);
      if (const auto seconds = AnswerSeconds(api_port, "127.3.0." + std::to_string(p + 1), check))
        fresh.push_back(*seconds);
    }
    first_share += static_cast<double>(first_answered) / kReturning;
    returning_share += static_cast<double>(returning.size()) / kReturning;
    returning_median += Median(returning);
    fresh_share += static_cast<double>(fresh.size()) / kReturning;
    fresh_median += Median(fresh);
    crowd_refused += crowd.Answered() > 0 ? static_cast<double>(crowd.Refused()) / crowd.Answered() : 0;
    server.StopWithSignal(SIGTERM, kStopGuard);
  }
  state.counters["first_check_answered_share"] = AverageOf(first_share);
  state.counters["returning_answered_share"] = AverageOf(returning_share);
  state.counters["returning_median_s"] = AverageOf(returning_median);
  state.counters["fresh_answered_share"] = AverageOf(fresh_share);
  state.counters["fresh_median_s"] = AverageOf(fresh_median);
  state.counters["crowd_refused_share"] = AverageOf(crowd_refused);
}
BENCHMARK(BM_ReturningChecksBesideOneCheckCrowd)
    ->Args({2000, 20})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// A crowd that knows the waiting line's rules: its addresses ask one account check each, one
// after another at an even pace, so that every address comes back only after the given while,
// round after round, whatever it was answered. Each check on a connection of its own.
class PacedCrowd {
 public:
  PacedCrowd(std::uint16_t port, int addresses, std::chrono::seconds back_after)
      : port_(port),
        addresses_(static_cast<std::uint64_t>(addresses)),
        back_after_(back_after),
        epoll_(epoll_create1(EPOLL_CLOEXEC)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~PacedCrowd() {
    stop_ = true;
    thread_.join();
    for (const auto& [fd, sent] : open_) close(fd);
    close(epoll_);
  }
  PacedCrowd(const PacedCrowd&) = delete;
  PacedCrowd& operator=(const PacedCrowd&) = delete;

  std::uint64_t Asked() const { return asked_; }
  std::size_t Answered() const { return answered_; }
  std::size_t Refused() const { return refused_; }
  // Checks whose connection could not be had, or closed before it was answered.
  std::size_t Failed() const { return failed_; }
  // Of those, the connections the crowd could not even begin.
  std::size_t NotBegun() const { return not_begun_; }

 private:
  // "127.16.1.1" onwards, 62,500 under each second octet: apart from the fresh addresses' 127.3.
  static std::string AddressOf(std::uint64_t address) {
    return "127." + std::to_string(16 + address / 62'500) + "." + std::to_string(1 + address / 250 % 250) +
           "." + std::to_string(1 + address % 250);
  }

  void Open(std::uint64_t address) {
    const int fd = StartConnect(AddressOf(address), port_);
    if (fd < 0) {
      ++failed_;
      ++not_begun_;
      return;
    }
    open_.emplace(fd, false);
    epoll_event event{};
    event.events = EPOLLOUT | EPOLLIN | EPOLLRDHUP;
    event.data.fd = fd;
    epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }

  void Close(int fd, bool answered) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
    close(fd);
    open_.erase(fd);
    ++(answered ? answered_ : failed_);
  }

  void Serve(int fd, std::uint32_t events) {
    const auto found = open_.find(fd);
    if (found == open_.end()) return;
    bool& sent = found->second;
    if (!sent) {
      if (!(events & EPOLLOUT) || (events & (EPOLLERR | EPOLLHUP))) return Close(fd, false);
      const std::string request = CheckAuthRequest(R"({"username":"paced","password":"pw"})");
      if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return Close(fd, false);
      sent = true;
      epoll_event event{};
      event.events = EPOLLIN | EPOLLRDHUP;
      event.data.fd = fd;
      epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
      return;
    }
    char buffer[4096];
    bool answered = false;
    for (;;) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        // The answer is short and its connection closes after it: the status line comes whole.
        if (!answered && std::string_view(buffer, static_cast<std::size_t>(n)).rfind("HTTP/1.1 503 ", 0) == 0)
          ++refused_;
        answered = true;
        continue;
      }
      if (n < 0 && errno == EAGAIN) return;
      break;
    }
    Close(fd, true);
  }

  void Run() {
    const auto start = Clock::now();
    const auto ask_at = [&](std::uint64_t ask) {
      return start + std::chrono::nanoseconds(static_cast<std::int64_t>(
                         ask * static_cast<std::uint64_t>(std::chrono::nanoseconds(back_after_).count()) /
                         addresses_));
    };
    std::vector<epoll_event> events(256);
    while (!stop_) {
      std::uint64_t ask = asked_;
      for (const auto now = Clock::now(); ask_at(ask) <= now; ++ask) Open(ask % addresses_);
      asked_ = ask;
      const auto wait = std::chrono::ceil<std::chrono::milliseconds>(ask_at(ask) - Clock::now());
      const int n = epoll_wait(epoll_, events.data(), static_cast<int>(events.size()),
                               static_cast<int>(std::clamp<long long>(wait.count(), 0, 50)));
      for (int i = 0; i < n; ++i) Serve(events[i].data.fd, events[i].events);
    }
  }

  const std::uint16_t port_;
  const std::uint64_t addresses_;
  const std::chrono::seconds back_after_;
  const int epoll_;
  // The crowd's open connections, and whether each has sent its check; the crowd's thread's own.
  std::unordered_map<int, bool> open_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> asked_{0};
  std::atomic<std::size_t> answered_{0};
  std::atomic<std::size_t> refused_{0};
  std::atomic<std::size_t> failed_{0};
  std::atomic<std::size_t> not_begun_{0};
  std::thread thread_;
};

// Arguments: the paced crowd's addresses; the while after which each comes back, in seconds. Fresh
// addresses ask one account check each, one after another, once the crowd has asked round once and
// had its answers, against an accounts service answering in 0.3 s (213 checks a second on the 64
// places): how many are answered 200, and how fast.
void BM_FreshChecksBesidePacedCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::seconds back_after(state.range(1));
  vek::bench::RaiseOpenFileLimit();
  double answered_share = 0;
  double median_answer = 0;
  double crowd_refused = 0;
  double crowd_rate = 0;
  double crowd_failed = 0;
  double crowd_not_begun = 0;
  double refused_share = 0;
  for (auto _ : state) {
    ServerBesideSlowAccounts beside;
    vek::bench::ServerProcess& server = beside.server;
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    const std::uint16_t api_port = server.ApiPort();
    const auto crowd_start = Clock::now();
    PacedCrowd crowd(api_port, addresses, back_after);
    // The first round passes, and its last checks have their answers, however long they waited.
    std::this_thread::sleep_for(back_after + std::chrono::seconds(6));
    std::vector<double> times;
    int refused = 0;
    for (int p = 0; p < kFreshChecks; ++p) {
      if (const auto seconds = AnswerSeconds(
              api_port, "127.3." + std::to_string(1 + p / 250) + "." + std::to_string(1 + p % 250),
              CheckAuthRequest(R"({"username":"fresh","password":"pw"})"), &refused))
        times.push_back(*seconds);
    }
    refused_share += static_cast<double>(refused) / kFreshChecks;
    answered_share += static_cast<double>(times.size()) / kFreshChecks;
    median_answer += Median(times);
    const double crowd_seconds = std::chrono::duration<double>(Clock::now() - crowd_start).count();
    crowd_rate += static_cast<double>(crowd.Asked()) / crowd_seconds;
    crowd_refused += crowd.Answered() > 0 ? static_cast<double>(crowd.Refused()) / crowd.Answered() : 0;
    if (crowd.Asked() > 0) {
      crowd_failed += static_cast<double>(crowd.Failed()) / static_cast<double>(crowd.Asked());
      crowd_not_begun += static_cast<double>(crowd.NotBegun()) / static_cast<double>(crowd.Asked());
    }
    server.StopWithSignal(SIGTERM, kStopGuard);
  }
  state.counters["check_answered_share"] = AverageOf(answered_share);
  state.counters["check_median_s"] = AverageOf(median_answer);
  // Those answered otherwise (503); the rest had no answer within 5 s.
  state.counters["check_refused_share"] = AverageOf(refused_share);
  state.counters["crowd_asked_per_s"] = AverageOf(crowd_rate);
  state.counters["crowd_refused_share"] = AverageOf(crowd_refused);
  state.counters["crowd_failed_share"] = AverageOf(crowd_failed);
  state.counters["crowd_not_begun_share"] = AverageOf(crowd_not_begun);
}
BENCHMARK(BM_FreshChecksBesidePacedCrowd)
    ->Args({8000, 17})
    ->Args({32000, 17})
    ->Args({131072, 17})
    ->Args({8000, 60})
    ->Args({32000, 60})
    ->Args({131072, 60})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

// Players whose launchers checked once with the line empty come back some seconds later beside a
// crowd that has just begun to pace itself (2,000 addresses each back every 8 s: 250 checks a
// second), against an accounts service answering in 0.3 s; each asks again 5 s after every 503, as
// its Retry-After says, for a minute.
constexpr int kRetryingPlayers = 20;
constexpr auto kRetryingPatience = std::chrono::seconds(60);
constexpr auto kRetryAfter = std::chrono::seconds(5);

// Arguments: the paced crowd's addresses; the while after which each comes back, in seconds; how
// long before their first check beside the crowd the players checked, in seconds. How many players
// are answered 200 within the minute, and the median wait from their first check to that answer.
void BM_RetryingPlayersBesidePacedCrowd(benchmark::State& state) {
  const auto addresses = static_cast<int>(state.range(0));
  const std::chrono::seconds back_after(state.range(1));
  const std::chrono::seconds checked_before(state.range(2));
  vek::bench::RaiseOpenFileLimit();
  double first_share = 0;
  double answered_share = 0;
  double median_wait = 0;
  double crowd_refused = 0;
  const std::string check = CheckAuthRequest(R"({"username":"player","password":"pw"})");
  for (auto _ : state) {
    ServerBesideSlowAccounts beside;
    vek::bench::ServerProcess& server = beside.server;
    if (!server.Ready()) return state.SkipWithError("the vek-server binary did not start");
    const std::uint16_t api_port = server.ApiPort();
    const auto player_from = [](int p) { return "127.5.0." + std::to_string(p + 1); };
    const auto checked = Clock::now();
    const int first_answered = AnsweredSideBySide(api_port, kRetryingPlayers, player_from, check);
    PacedCrowd crowd(api_port, addresses, back_after);
    std::this_thread::sleep_until(checked + checked_before);
    std::mutex waits_mutex;
    std::vector<double> waits;
    std::vector<std::thread> players;
    for (int p = 0; p < kRetryingPlayers; ++p) {
      players.emplace_back([&, p] {
        const auto began = Clock::now();
        while (Clock::now() - began < kRetryingPatience) {
          if (AnswerSeconds(api_port, player_from(p), check)) {
            const double wait = std::chrono::duration<double>(Clock::now() - began).count();
            if (wait > std::chrono::duration<double>(kRetryingPatience).count()) return;
            std::lock_guard lock(waits_mutex);
            waits.push_back(wait);
            return;
          }
          std::this_thread::sleep_for(kRetryAfter);
        }
      });
    }
    for (std::thread& player : players) player.join();
    first_share += static_cast<double>(first_answered) / kRetryingPlayers;
    answered_share += static_cast<double>(waits.size()) / kRetryingPlayers;
    median_wait += Median(waits);
    crowd_refused += crowd.Answered() > 0 ? static_cast<double>(crowd.Refused()) / crowd.Answered() : 0;
    server.StopWithSignal(SIGTERM, kStopGuard);
  }
  state.counters["first_check_answered_share"] = AverageOf(first_share);
  state.counters["player_answered_share"] = AverageOf(answered_share);
  state.counters["player_median_wait_s"] = AverageOf(median_wait);
  state.counters["crowd_refused_share"] = AverageOf(crowd_refused);
}
BENCHMARK(BM_RetryingPlayersBesidePacedCrowd)
    ->Args({2000, 8, 5})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace

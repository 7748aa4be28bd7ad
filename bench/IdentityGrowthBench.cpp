// How fast the identity file grows on the vek-server binary while 8 players sign in and out again
// and again, authentication off, each sign-in with a hardware id never seen before (what any
// client may send). The file's size is read halfway and at the end; the figure is its growth a
// second over the second half, when a bounded store has long stopped growing.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "BenchSupport.h"
#include "ServerBinary.h"
#include "testclient/SignIn.h"
#include "testclient/TestClient.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPlayers = 8;
constexpr std::size_t kHwidBytes = 16;
// Guards against a server that stopped serving; never reached by a working one.
constexpr auto kGuard = std::chrono::seconds(30);

// The database file alone: its rollback journal lives only while a commit is being made.
std::uintmax_t StoredBytes(const fs::path& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(file, ec);
  return ec ? 0 : size;
}

void BM_IdentityFileGrowth(benchmark::State& state) {
  const std::chrono::seconds run(state.range(0));
  vek::bench::RaiseOpenFileLimit();
  for (auto _ : state) {
    fs::path file;
    vek::bench::ServerProcess server([&](vek::server::CoreServerConfig& config, const fs::path& folder) {
      config.auth.enabled = false;
      file = folder / "identity.sqlite";
      config.identity.relationshipDbPath = file.string();
    });
    if (!server.Ready()) return state.SkipWithError("no vek-server binary that opens its game port");

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> sign_ins{0};
    std::atomic<std::uint64_t> failures{0};
    std::vector<std::thread> players;
    for (int p = 0; p < kPlayers; ++p) {
      players.emplace_back([&, p] {
        std::mt19937_64 random(static_cast<std::uint64_t>(p) * 7919 + 1);
        vek::testclient::ClientOptions options;
        options.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kGuard);
        while (!stop) {
          vek::testclient::SignInRequest request;
          request.username = fmt::format("player{}", p);
          std::vector<std::uint8_t> hwid(kHwidBytes);
          for (auto& byte : hwid) byte = static_cast<std::uint8_t>(random());
          request.hwid = hwid;
          try {
            vek::testclient::TestClient client("127.0.0.1", server.Port(), options);
            vek::testclient::SignIn(client, request);
            ++sign_ins;
          } catch (const std::exception&) {
            ++failures;
          }
        }
      });
    }
    const auto start = Clock::now();
    std::this_thread::sleep_until(start + run / 2);
    const std::uintmax_t half = StoredBytes(file);
    const std::uint64_t half_sign_ins = sign_ins;
    std::this_thread::sleep_until(start + run);
    const std::uintmax_t end = StoredBytes(file);
    const std::uint64_t end_sign_ins = sign_ins;
    stop = true;
    for (std::thread& player : players) player.join();

    const double second_half = std::chrono::duration<double>(run / 2).count();
    state.counters["file_kib"] = static_cast<double>(end) / 1024.0;
    state.counters["growth_kib_per_s"] =
        (static_cast<double>(end) - static_cast<double>(half)) / 1024.0 / second_half;
    state.counters["signins_per_s"] = static_cast<double>(end_sign_ins - half_sign_ins) / second_half;
    state.counters["failures"] = static_cast<double>(failures);
  }
}
// Seconds the players sign in and out; the growth is measured over the second half.
BENCHMARK(BM_IdentityFileGrowth)->ArgName("seconds")->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

// How long a new address waits for the worker pool while many addresses keep long queues on a
// slow backend: 128 addresses with 8 tasks each, every task holding its worker for the backend's
// answer time, then one task from an address not seen before. The goal is about one task's
// length for the wait, however many addresses are queued.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/thread_pool.hpp>

#include "wire/rivo/FairWorkPool.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kWorkers = 4;
constexpr int kTasksPerAddress = 8;

// The backend's answer time, cut short for every task once the measurement is over.
class Backend {
 public:
  explicit Backend(std::chrono::milliseconds answer) : answer_(answer) {}
  void Answer() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, answer_, [&] { return done_; });
  }
  void Finish() {
    std::lock_guard lock(mutex_);
    done_ = true;
    changed_.notify_all();
  }

 private:
  const std::chrono::milliseconds answer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

void BM_NewAddressWait(benchmark::State& state) {
  const auto addresses = static_cast<std::uint32_t>(state.range(0));
  const std::chrono::milliseconds answer(state.range(1));
  double waited = 0;
  for (auto _ : state) {
    boost::asio::thread_pool threads(kWorkers);
    auto pool = std::make_shared<rivo::FairWorkPool>(threads.get_executor(), kWorkers);
    Backend backend(answer);
    for (std::uint32_t a = 1; a <= addresses; ++a) {
      for (int t = 0; t < kTasksPerAddress; ++t) {
        pool->Post(
            boost::asio::ip::make_address_v4(0x0A000000u + a), [&] { backend.Answer(); }, nullptr);
      }
    }
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    const auto start = Clock::now();
    pool->Post(
        boost::asio::ip::make_address_v4("10.255.0.1"),
        [&] {
          backend.Answer();
          std::lock_guard lock(mutex);
          done = true;
          answered.notify_all();
        },
        nullptr);
    {
      std::unique_lock lock(mutex);
      answered.wait(lock, [&] { return done; });
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    waited += seconds;
    state.SetIterationTime(seconds);
    backend.Finish();
    threads.join();
  }
  state.counters["new_address_seconds"] = benchmark::Counter(waited, benchmark::Counter::kAvgIterations);
}
// Addresses queued, and the backend's answer time in milliseconds.
BENCHMARK(BM_NewAddressWait)
    ->Args({0, 500})
    ->Args({8, 500})
    ->Args({32, 500})
    ->Args({128, 500})
    ->Args({128, 100})
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

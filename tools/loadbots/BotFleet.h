#pragma once
// A fleet of game clients on 127.0.0.1 that sign in through the real handshake (a server with
// authentication off), spawn, stream their vehicle state by datagram and receive the sync
// broadcasts, for a bounded time. What it measures is gathered at the bots: arrival times and
// `order` values of the broadcasts, and which of the states they sent reached the others.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vek::loadbots {

struct FleetOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::uint32_t bots = 50;
  // The model every bot spawns; the server must know it.
  std::uint32_t model_hash = 0;
  // State datagrams per bot and second.
  std::uint32_t states_per_second = 20;
  // The server's broadcast passes per second (its syncPacketsPerSecond).
  std::uint32_t passes_per_second = 20;
  // Time the fleet sends and receives before the measurement starts, and the measurement itself.
  std::chrono::milliseconds warmup{2'000};
  std::chrono::milliseconds measure{8'000};
  // A pass's datagrams count as on time when they reach a bot this soon after the pass's schedule.
  std::chrono::microseconds on_time{5'000};
  // Called on the fleet's sending thread as the measurement begins and as it ends, for readings
  // taken over the same window (the server's CPU time).
  std::function<void()> on_measure_start;
  std::function<void()> on_measure_end;
};

struct FleetReport {
  std::uint64_t datagrams = 0;        // broadcasts received in the measurement
  std::uint64_t bytes = 0;            // their bytes, length words included
  double seconds = 0;                 // length of the measurement
  std::uint64_t pass_deliveries = 0;  // (pass, bot) pairs received
  std::uint64_t on_time = 0;          // of which within the on-time bound
  // Whole passes in the measurement, and those whose every datagram reached its bot within the
  // on-time bound of the pass's schedule.
  std::uint64_t passes = 0;
  std::uint64_t passes_on_time = 0;
  // Time from a pass's first datagram at any bot to its last datagram at the last bot, over the
  // whole passes (median and 99th percentile), by the kernel's receive time stamps.
  double reach_p50_ms = 0;
  double reach_p99_ms = 0;
  std::uint64_t states_sent = 0;  // states sent in the measurement
  std::uint64_t states_lost = 0;  // of which no other bot ever saw
};

// Signs the bots in, runs them and reports. Throws when a bot cannot sign in or spawn.
FleetReport RunFleet(const FleetOptions& options);

}  // namespace vek::loadbots

// vek-loadbots: runs the bot fleet against a server already running on 127.0.0.1 with
// authentication off and a fingerprint for the model, and prints what the bots measured.
//   vek-loadbots <port> <bots> <model hash> [seconds]
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "loadbots/BotFleet.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <port> <bots> <model hash> [seconds]\n", argv[0]);
    return 2;
  }
  vek::loadbots::FleetOptions options;
  options.port = static_cast<std::uint16_t>(std::stoul(argv[1]));
  options.bots = static_cast<std::uint32_t>(std::stoul(argv[2]));
  // Base 0 accepts the hash in hex with a 0x prefix as well as decimal.
  options.model_hash = static_cast<std::uint32_t>(std::stoul(argv[3], nullptr, 0));
  // Only the measurement is replaced; the 2 s warmup stays at its default.
  if (argc > 4) options.measure = std::chrono::seconds(std::stoul(argv[4]));
  try {
    const auto r = vek::loadbots::RunFleet(options);
    // Each percentage prints 0 when its denominator is 0. The two rates divide by the measured
    // `seconds`, not the requested length.
    std::printf(
        "passes reaching every bot on time %.2f %% (%llu of %llu), a pass reaches every bot in %.2f ms (p50) / %.2f ms (p99); deliveries on time %.2f %% (%llu of %llu), %.0f datagrams/s, %.0f bytes/s, states lost %llu of %llu\n",
        r.passes ? 100.0 * static_cast<double>(r.passes_on_time) / static_cast<double>(r.passes) : 0.0,
        static_cast<unsigned long long>(r.passes_on_time), static_cast<unsigned long long>(r.passes),
        r.reach_p50_ms, r.reach_p99_ms,
        r.pass_deliveries ? 100.0 * static_cast<double>(r.on_time) / static_cast<double>(r.pass_deliveries)
                          : 0.0,
        static_cast<unsigned long long>(r.on_time), static_cast<unsigned long long>(r.pass_deliveries),
        static_cast<double>(r.datagrams) / r.seconds, static_cast<double>(r.bytes) / r.seconds,
        static_cast<unsigned long long>(r.states_lost), static_cast<unsigned long long>(r.states_sent));
  } catch (const std::exception& e) {
    // A bot that cannot sign in or spawn ends the run here with status 1, apart from the usage
    // error's 2.
    std::fprintf(stderr, "vek-loadbots: %s\n", e.what());
    return 1;
  }
  return 0;
}

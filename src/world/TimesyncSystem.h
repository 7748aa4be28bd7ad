#pragma once
// The time of day and the lighting cycle, pushed to every client over UDP several times a second,
// from the lighting cycles of the time-cycle packs. Operators set the clock and switch cycles with
// the time commands (world/TimeCommands), which the server registers only while time sync runs.
//
// Threading: the cycle map is filled by the constructor and only read afterwards. mutex_ guards
// the time of day, the current and pending cycles and the blend, which the commands (I/O threads)
// change and the time thread reads and advances each tick; it is not held while sending.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "core/Clock.h"
#include "core/ServiceThread.h"
#include "core/config/LightingConfig.h"
#include "wire/packets/time.h"
#include "world/LightningCycle.h"

namespace vek::server {

class NetworkService;

class TimesyncSystem {
 public:
  // Fewer than one packet a second would be no rate; above 1000 the millisecond period is 0 and the
  // thread would spin with the time standing still. The configuration file refuses such values at
  // start-up (core/ConfigRanges.cpp); a configuration built in code gets the nearer bound.
  static constexpr std::int32_t kMinPacketsPerSecond = 1;
  static constexpr std::int32_t kMaxPacketsPerSecond = 1000;
  // A day of no length or less would make the clock jump or run backwards; the file refuses it, a
  // configuration built in code gets the default.
  static constexpr std::int32_t kDefaultDayLengthSeconds = 1440;

  using CycleMap = std::map<std::string, LightningCycle, std::less<>>;

  // Loads the packs and, when the startup cycle is among the loaded cycles, switches to it and
  // starts the time thread on the clock. Otherwise logs the warning and stays idle: no thread, no
  // packets, and Running() is false.
  TimesyncSystem(const LightingConfig& lighting, std::shared_ptr<spdlog::logger> logger,
                 std::shared_ptr<NetworkService> network, std::shared_ptr<const Clock> clock);
  ~TimesyncSystem();
  // Stops the time thread and waits for it; the server's stop calls it.
  void Stop();
  TimesyncSystem(const TimesyncSystem&) = delete;
  TimesyncSystem& operator=(const TimesyncSystem&) = delete;

  bool Running() const { return thread_.has_value(); }
  const CycleMap& Cycles() const { return cycles_; }

  // Blends the named cycle in over the given seconds (0: the switch completes in the next tick,
  // which still shows the old cycle). False, changing nothing, for an unknown name, a negative or
  // non-finite time, or a cycle without keyframes.
  bool SwitchTimecycle(std::string_view name, float seconds);

  float TimeOfDay() const;
  // A value outside [0, 1) is brought into it, with a line saying so.
  void SetTimeOfDay(float time_of_day);

 private:
  // One tick of the time thread: the packet of this moment to every connection with a UDP side.
  void Tick();
  // The packet of this tick, advancing the clock and the blend; none while no cycle is current.
  std::optional<packets::time::TimesyncPacket> Advance();
  void LoadPack(const std::string& path);
  void SendToEveryone(const packets::time::TimesyncPacket& packet) const;
  // The time of day in [0, 1); logs when it had to correct it. Called with mutex_ held.
  float KeptInDay(float time_of_day) const;

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  const LightingConfig config_;
  const std::chrono::milliseconds period_;
  const float dt_;        // seconds per tick
  const float day_step_;  // time of day per second
  CycleMap cycles_;

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  float time_of_day_ = 0.0f;
  std::optional<LightningCycle> current_;
  std::optional<LightningCycle> pending_;
  float blend_ = 0.0f;
  float blend_rate_ = 0.0f;

  // Last: it stops, so no tick runs any more, before anything above goes.
  std::optional<ServiceThread> thread_;
};

}  // namespace vek::server

/*
 * Drives the time-of-day broadcast. The constructor clamps the rate, loads every pack into the
 * cycle map, and stages the startup cycle. Only then does it start a periodic thread whose Tick
 * advances the clock and blend under the mutex and sends the packet after releasing it. Commands
 * reach in only through SwitchTimecycle, which stages a pending cycle, and SetTimeOfDay, which
 * sets the clock; Advance promotes the pending cycle, blends it in and wraps the day.
 */
#include "world/TimesyncSystem.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <spdlog/logger.h>

#include "core/NetworkService.h"
#include "wire/Vyjson.h"
#include "wire/rivo/SendDatagram.h"

namespace vek::server {

namespace {

std::int32_t PacketsPerSecond(const LightingConfig& config, spdlog::logger& logger) {
  // Example: 2000 packets a second become 1000 and 0 becomes 1, each with a warning.
  const std::int32_t rate = std::clamp(config.timePacketsPerSecond, TimesyncSystem::kMinPacketsPerSecond,
                                       TimesyncSystem::kMaxPacketsPerSecond);
  if (rate != config.timePacketsPerSecond) {
    logger.warn("vek::TimesyncSystem.ctor => timePacketsPerSecond {} is outside {}..{}; using {}",
                config.timePacketsPerSecond, TimesyncSystem::kMinPacketsPerSecond,
                TimesyncSystem::kMaxPacketsPerSecond, rate);
  }
  return rate;
}

float DayStep(const LightingConfig& config, spdlog::logger& logger) {
  // With a 1440-second day the clock gains 1/1440 of a day each second.
  if (config.dayLengthSeconds > 0) return 1.0f / static_cast<float>(config.dayLengthSeconds);
  logger.warn("vek::TimesyncSystem.ctor => dayLengthSeconds {} is not positive; using {}",
              config.dayLengthSeconds, TimesyncSystem::kDefaultDayLengthSeconds);
  return 1.0f / static_cast<float>(TimesyncSystem::kDefaultDayLengthSeconds);
}

TimeCyclePack ReadTimeCyclePack(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  // Every throw here and in parsing is caught by LoadPack and only logged.
  if (!file) throw std::runtime_error("Timecycle pack file not found");
  const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (text.empty()) throw std::runtime_error("Timecycle pack file empty");
  // A missing key or a wrongly typed value throws from the conversion and loses the whole pack.
  return vyjson::from_json<TimeCyclePack>(vyjson::parse(text));
}

}  // namespace

TimesyncSystem::TimesyncSystem(const LightingConfig& lighting, std::shared_ptr<spdlog::logger> logger,
                               std::shared_ptr<NetworkService> network, std::shared_ptr<const Clock> clock)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      config_(lighting),
      period_(1000 / PacketsPerSecond(config_, *logger_)),
      dt_(static_cast<float>(period_.count()) / 1000.0f),
      day_step_(DayStep(config_, *logger_)) {
  // Packs load in configuration order; a cycle whose full name repeats replaces the earlier one.
  for (const std::string& path : config_.cyclePackFilenames) LoadPack(path);

  // This stages the startup cycle as pending; the first Advance makes it current at once, since
  // none is current yet.
  if (!SwitchTimecycle(config_.startupCycle, 0.0f)) {
    logger_->warn(
        "vek::TimesyncSystem.ctor => Invalid startup timecycle '{}' in TS config. Time sync will NOT start.",
        config_.startupCycle);
    return;
  }
  // The thread starts last, after cycles_ is complete, so ticks only ever read a finished map.
  thread_.emplace("vek::TimesyncSystem", std::move(clock), logger_);
  thread_->Every(
      period_, [this](const Clock&) { Tick(); }, "Time of day tick");
}

TimesyncSystem::~TimesyncSystem() {
  Stop();
}

void TimesyncSystem::Stop() {
  // An idle system never started a thread, so there is nothing to stop.
  if (thread_) thread_->Stop();
}

void TimesyncSystem::LoadPack(const std::string& path) {
  try {
    TimeCyclePack pack = ReadTimeCyclePack(path);
    for (TimeCycleRecord& cycle : pack.cycles) {
      // Example: cycle "dusk" in pack "city" is stored as "city.dusk"; a pack without a name keeps
      // "dusk".
      std::string name = pack.name.empty() ? cycle.name : pack.name + "." + cycle.name;
      cycles_.insert_or_assign(std::move(name), LightningCycle(std::move(cycle.frames)));
    }
  } catch (const std::exception& error) {
    // A failing pack is skipped; cycles stored from it before the failure stay, and the remaining
    // packs still load.
    logger_->warn("vek::TimesyncSystem.ctor => Failed to load TimeCyclePack at path '{}': {}", path,
                  error.what());
  }
}

bool TimesyncSystem::SwitchTimecycle(std::string_view name, float seconds) {
  const auto cycle = cycles_.find(name);
  if (cycle == cycles_.end()) return false;
  if (!(seconds >= 0.0f) || !std::isfinite(seconds)) return false;
  // A cycle without keyframes cannot be sampled: switching to it would leave no lighting at all.
  if (cycle->second.Keyframes().empty()) {
    logger_->warn("vek::TimesyncSystem => Timecycle '{}' has no keyframes; not switching to it",
                  cycle->first);
    return false;
  }
  // The lookup and checks run unlocked because cycles_ is no longer changed once the constructor
  // is done.
  std::lock_guard lock(mutex_);
  // Copies the cycle; a blend already in progress is replaced and starts again from 0.
  pending_ = cycle->second;
  blend_ = 0.0f;
  // Example: 10 seconds at 50 ms a tick adds 0.005 a tick, so the blend completes after 200 ticks;
  // 0 seconds gives an infinite rate and completes in one tick.
  blend_rate_ = 1.0f / seconds;
  return true;
}

float TimesyncSystem::TimeOfDay() const {
  std::lock_guard lock(mutex_);
  return time_of_day_;
}

void TimesyncSystem::SetTimeOfDay(float time_of_day) {
  std::lock_guard lock(mutex_);
  time_of_day_ = KeptInDay(time_of_day);
}

float TimesyncSystem::KeptInDay(float time_of_day) const {
  // Values already in range pass through without a log line.
  if (time_of_day >= 0.0f && time_of_day < 1.0f) return time_of_day;
  float kept = 0.0f;
  if (std::isfinite(time_of_day)) {
    // Example: -0.25 becomes 0.75 and 1.5 becomes 0.5; NaN and infinities become 0.
    kept = time_of_day - std::floor(time_of_day);
    if (!(kept >= 0.0f && kept < 1.0f)) kept = 0.0f;  // rounding of a tiny negative value
  }
  logger_->warn("vek::TimesyncSystem => Time of day {} is outside 0..1; corrected to {}", time_of_day, kept);
  return kept;
}

void TimesyncSystem::Tick() {
  if (const auto packet = Advance()) SendToEveryone(*packet);
}

std::optional<packets::time::TimesyncPacket> TimesyncSystem::Advance() {
  std::lock_guard lock(mutex_);
  // The first cycle ever staged becomes current at once, with no blend.
  if (pending_ && !current_) {
    current_ = std::move(pending_);
    pending_.reset();
    blend_ = blend_rate_ = 0.0f;
  }
  if (!current_) return std::nullopt;

  packets::time::LightingFrame frame = current_->Sample(time_of_day_);
  if (pending_) {
    // The weight is taken before it grows, so at weight 0 the first tick after a switch still
    // shows the old cycle.
    frame = BlendFrames(frame, pending_->Sample(time_of_day_), blend_);
    blend_ += dt_ * blend_rate_;
    if (blend_ >= 1.0f) {
      current_ = std::move(pending_);
      pending_.reset();
      blend_ = blend_rate_ = 0.0f;
    }
  }
  // The packet carries the time before this tick's advance.
  const packets::time::TimesyncPacket packet = packets::time::BuildTimesyncPacket(time_of_day_, frame);

  // The day wraps to exactly 0: the overshoot is dropped.
  const float next = time_of_day_ + dt_ * day_step_;
  // Example: 50 ms ticks on a 1440-second day add about 0.0000347 each; a sum reaching 1 becomes
  // 0.
  time_of_day_ = next >= 1.0f ? 0.0f : KeptInDay(next);
  return packet;
}

void TimesyncSystem::SendToEveryone(const packets::time::TimesyncPacket& packet) const {
  // Serialized once; every connection gets the same bytes.
  const std::vector<std::uint8_t> bytes = SerializePacket(packet);
  // Runs without mutex_, so commands are never held up by sending.
  for (const auto& connection : network_->Connections()) rivo::SendDatagram(*connection, bytes);
}

}  // namespace vek::server

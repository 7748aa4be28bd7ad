#include "abuse/ScenarioContext.h"

#include <exception>
#include <future>

#include <fmt/format.h>

namespace vek::abuse {

namespace {
// A loopback connect that takes longer than this means the server no longer accepts.
constexpr std::chrono::milliseconds kConnectTimeout{5'000};
// How often the held connections are looked at while a probe runs.
constexpr std::chrono::milliseconds kWatchSlice{10};
}  // namespace

std::optional<RawSocket> ScenarioContext::Open() {
  try {
    return RawSocket::Connect(options_.port, kConnectTimeout);
  } catch (const std::exception& e) {
    Fail(fmt::format("a connection failed after {} held: {}", held_.size(), e.what()));
    return std::nullopt;
  }
}

std::size_t ScenarioContext::Group(std::string what, Expect expect) {
  groups_.push_back(HeldGroup{std::move(what), expect});
  return groups_.size() - 1;
}

void ScenarioContext::Hold(RawSocket socket, std::size_t group) {
  HeldSocket held;
  held.socket = std::move(socket);
  held.silent_since = Clock::now();
  held.group = group;
  held_.push_back(std::move(held));
}

void ScenarioContext::Probe(std::string_view when) {
  // The held connections are watched while the probe runs, so that the time each one is closed
  // is seen as it happens.
  std::future<ProbeResult> probe =
      std::async(std::launch::async, [this] { return ProbeServer(options_.port, options_.probe); });
  for (;;) {
    const auto slice_end = Clock::now() + kWatchSlice;
    WaitUntilClosed(held_, slice_end);
    if (probe.wait_until(slice_end) == std::future_status::ready) break;
  }
  const ProbeResult result = probe.get();
  const std::string line =
      fmt::format("probe {}: {} in {} ms ({})", when, result.served ? "served" : "NOT SERVED",
                  result.took.count(), result.detail);
  Note(line);
  if (!result.served) report_.failures.push_back(line);
}

void ScenarioContext::Fail(std::string line) {
  report_.lines.push_back("FAIL: " + line);
  report_.failures.push_back(std::move(line));
}

std::vector<std::uint8_t> RandomBytes(std::mt19937_64& random, std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  std::uniform_int_distribution<int> byte(0, 255);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
  return bytes;
}

std::size_t Pick(std::mt19937_64& random, std::size_t low, std::size_t high) {
  return std::uniform_int_distribution<std::size_t>(low, high)(random);
}

}  // namespace vek::abuse

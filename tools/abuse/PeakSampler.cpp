/*
 * Reads a process's resident memory from /proc/<pid>/status and counts its socket descriptors
 * under /proc/<pid>/fd. SampleProcess combines both and yields nothing if either read fails.
 * PeakSampler seeds its peak with one sample in the constructor, then a background thread samples
 * every period and raises each field on its own under the mutex until the destructor stops and
 * joins it.
 */
#include "abuse/PeakSampler.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace vek::abuse {

namespace fs = std::filesystem;

namespace {

std::optional<std::size_t> ResidentBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // Only the VmRSS line counts; a file with none, as for a gone process, yields nothing.
    if (line.rfind("VmRSS:", 0) != 0) continue;
    // "VmRSS:     12345 kB"
    const auto digits = line.find_first_of("0123456789");
    if (digits == std::string::npos) return std::nullopt;
    // The value is in kB: "12345 kB" gives 12,641,280 bytes. std::stoull may throw, and
    // SampleProcess catches that.
    return static_cast<std::size_t>(std::stoull(line.substr(digits))) * 1024;
  }
  return std::nullopt;
}

std::optional<std::size_t> OpenSockets(pid_t pid) {
  std::error_code ec;
  fs::directory_iterator it(fs::path("/proc") / std::to_string(pid) / "fd", ec);
  if (ec) return std::nullopt;
  std::size_t sockets = 0;
  // Any error while listing makes the whole count unknown rather than short.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    std::error_code link_ec;
    // A descriptor closed while the folder is listed has no target any more.
    const fs::path target = fs::read_symlink(it->path(), link_ec);
    // Socket descriptors link to targets of the form "socket:[inode]"; files, pipes and other
    // descriptors are not counted.
    if (!link_ec && target.native().rfind("socket:", 0) == 0) ++sockets;
  }
  return sockets;
}

}  // namespace

std::optional<ProcessSample> SampleProcess(pid_t pid) {
  try {
    const auto rss = ResidentBytes(pid);
    const auto sockets = OpenSockets(pid);
    if (!rss || !sockets) return std::nullopt;
    return ProcessSample{*rss, *sockets};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

PeakSampler::PeakSampler(pid_t pid, std::chrono::milliseconds period) : pid_(pid), period_(period) {
  // Seeding here makes Peak valid even before the thread's first sample.
  if (const auto first = SampleProcess(pid_)) {
    peak_ = *first;
  } else {
    lost_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

// The thread sees stop_ only after its current sleep, so this can block for up to one period.
PeakSampler::~PeakSampler() {
  stop_ = true;
  thread_.join();
}

ProcessSample PeakSampler::Peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

void PeakSampler::Run() {
  while (!stop_) {
    const auto sample = SampleProcess(pid_);
    if (!sample) {
      // lost_ is never reset, so one failed read marks the whole scenario.
      lost_ = true;
    } else {
      std::lock_guard lock(mutex_);
      peak_.rss_bytes = std::max(peak_.rss_bytes, sample->rss_bytes);
      peak_.sockets = std::max(peak_.sockets, sample->sockets);
    }
    std::this_thread::sleep_for(period_);
  }
}

}  // namespace vek::abuse

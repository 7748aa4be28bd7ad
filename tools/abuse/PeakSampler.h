#pragma once
// What the server process holds, read from /proc: its resident memory and its open sockets. A
// sampler thread keeps the highest values seen while a scenario runs.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>

namespace vek::abuse {

struct ProcessSample {
  std::size_t rss_bytes = 0;
  std::size_t sockets = 0;
};

// None when the process is gone or cannot be read.
std::optional<ProcessSample> SampleProcess(pid_t pid);

class PeakSampler {
 public:
  PeakSampler(pid_t pid, std::chrono::milliseconds period);
  ~PeakSampler();
  PeakSampler(const PeakSampler&) = delete;
  PeakSampler& operator=(const PeakSampler&) = delete;

  // The highest values seen so far (each on its own).
  ProcessSample Peak() const;
  // Whether a sample failed, which means the process went away.
  bool Lost() const { return lost_.load(); }

 private:
  void Run();

  const pid_t pid_;
  const std::chrono::milliseconds period_;
  mutable std::mutex mutex_;
  ProcessSample peak_;
  std::atomic<bool> lost_{false};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace vek::abuse

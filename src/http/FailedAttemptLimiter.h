#pragma once
// Counts failed attempts per key (a remote address, a user name) in a fixed window, so that a
// caller can refuse a key that failed too often until its window has passed.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/Clock.h"

namespace vek::server {

class FailedAttemptLimiter {
 public:
  // max_keys bounds the memory a stream of fresh keys can take; a key beyond it goes uncounted.
  FailedAttemptLimiter(std::size_t max_failures, Clock::Duration window, std::size_t max_keys);

  // Thread-safe.
  bool Blocked(const std::string& key, Clock::TimePoint now);
  void RecordFailure(const std::string& key, Clock::TimePoint now);

 private:
  struct Window {
    Clock::TimePoint start;
    std::size_t failures = 0;
  };
  void DropEnded(Clock::TimePoint now);

  const std::size_t max_failures_;
  const Clock::Duration window_;
  const std::size_t max_keys_;
  // Guards windows_.
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
};

}  // namespace vek::server

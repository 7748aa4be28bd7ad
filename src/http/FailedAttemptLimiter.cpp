#include "http/FailedAttemptLimiter.h"

#include <iterator>

namespace vek::server {

FailedAttemptLimiter::FailedAttemptLimiter(std::size_t max_failures, Clock::Duration window,
                                           std::size_t max_keys)
    : max_failures_(max_failures), window_(window), max_keys_(max_keys) {}

bool FailedAttemptLimiter::Blocked(const std::string& key, Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  const auto found = windows_.find(key);
  if (found == windows_.end()) return false;
  if (now - found->second.start >= window_) {
    windows_.erase(found);
    return false;
  }
  return found->second.failures >= max_failures_;
}

void FailedAttemptLimiter::RecordFailure(const std::string& key, Clock::TimePoint now) {
  std::lock_guard lock(mutex_);
  auto found = windows_.find(key);
  if (found != windows_.end() && now - found->second.start >= window_) {
    windows_.erase(found);
    found = windows_.end();
  }
  if (found == windows_.end()) {
    if (windows_.size() >= max_keys_) DropEnded(now);
    if (windows_.size() >= max_keys_) return;
    found = windows_.emplace(key, Window{now, 0}).first;
  }
  ++found->second.failures;
}

void FailedAttemptLimiter::DropEnded(Clock::TimePoint now) {
  for (auto it = windows_.begin(); it != windows_.end();) {
    it = now - it->second.start >= window_ ? windows_.erase(it) : std::next(it);
  }
}

}  // namespace vek::server

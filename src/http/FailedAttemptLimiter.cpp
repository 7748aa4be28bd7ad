/*
 * Counts attempts per key in fixed windows, for three keys per sign-in: the address, the folded
 * name, and the address and name as a pair. Every count is read or changed under one mutex. Ended
 * windows are dropped lazily when looked up. order_ keeps keys in creation order, so the oldest
 * can be evicted when the map is full.
 */
#include "http/FailedAttemptLimiter.h"

#include <algorithm>

namespace vek::server {

namespace {

// ASCII letters only, as account names are compared.
std::string FoldedName(std::string_view name) {
  // Capping the name at kMaxSignInKeyNameBytes bounds each key's size, however long a name is
  // sent.
  std::string folded(name.substr(0, kMaxSignInKeyNameBytes));
  std::transform(folded.begin(), folded.end(), folded.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return folded;
}

}  // namespace

FailedAttemptLimiter::FailedAttemptLimiter(const FailedAttemptLimits& limits) : limits_(limits) {}

FailedAttemptLimiter::Keys FailedAttemptLimiter::KeysOf(std::string_view address, std::string_view name) {
  const std::string folded = FoldedName(name);
  // The separator is a byte no address holds, so no two pairs give one key.
  return {"address:" + std::string(address), "pair:" + std::string(address) + '\n' + folded, "name:" + folded};
}

bool FailedAttemptLimiter::TryCount(std::string_view address, std::string_view name, Clock::TimePoint now) {
  const Keys keys = KeysOf(address, name);
  std::lock_guard lock(mutex_);
  // All three counts are checked before any is raised, so a refused attempt adds nothing; with
  // per_address at 5, the sixth attempt from one address within a window is refused.
  if (Attempts(keys.address_and_name, now) >= limits_.per_address_and_name ||
      Attempts(keys.address, now) >= limits_.per_address || Attempts(keys.name, now) >= limits_.per_name) {
    return false;
  }
  Add(keys.address_and_name, now);
  Add(keys.address, now);
  Add(keys.name, now);
  return true;
}

// Lowers each count by one, never below zero, and leaves the windows open.
void FailedAttemptLimiter::Forgive(std::string_view address, std::string_view name, Clock::TimePoint now) {
  const Keys keys = KeysOf(address, name);
  std::lock_guard lock(mutex_);
  Remove(keys.address_and_name, now);
  Remove(keys.address, now);
  Remove(keys.name, now);
}

FailedAttemptLimiter::Window* FailedAttemptLimiter::Find(const std::string& key, Clock::TimePoint now) {
  const auto found = windows_.find(key);
  if (found == windows_.end()) return nullptr;
  // A window opens at a key's first counted attempt and ends a full window after it, not after the
  // latest attempt.
  if (now - found->second.start >= limits_.window) {
    order_.erase(found->second.place);
    windows_.erase(found);
    return nullptr;
  }
  return &found->second;
}

std::size_t FailedAttemptLimiter::Attempts(const std::string& key, Clock::TimePoint now) {
  const Window* window = Find(key, now);
  return window ? window->attempts : 0;
}

void FailedAttemptLimiter::Add(const std::string& key, Clock::TimePoint now) {
  if (Window* window = Find(key, now)) {
    ++window->attempts;
    return;
  }
  // Ended windows go first; when none has ended the oldest goes, so counting never stops.
  while (!order_.empty() && (windows_.size() >= limits_.max_keys ||
                             now - windows_.at(order_.front()).start >= limits_.window)) {
    windows_.erase(order_.front());
    order_.pop_front();
  }
  order_.push_back(key);
  windows_.emplace(key, Window{now, 1, std::prev(order_.end())});
}

void FailedAttemptLimiter::Remove(const std::string& key, Clock::TimePoint now) {
  if (Window* window = Find(key, now); window && window->attempts > 0) --window->attempts;
}

}  // namespace vek::server

/*
 * Counts failed sign-in tries within a time window under three keys at once: the address, the
 * address paired with the folded name, and the name alone. TryCount refuses a try when any key has
 * reached its limit (the name's only for an unknown address); otherwise it makes room under
 * max_keys and counts the try on each key. Forgive takes one try back from each. Each window lives
 * in windows_ and in one of two start-ordered sets, open_ or blocking_, by its Blocking state. The
 * address and pair keys are also tallied per address in held_ and holdings_, so eviction can find
 * the address holding the most keys; TryCount and Forgive do all of this under mutex_.
 */
#include "login/FailedAttemptLimiter.h"

#include "core/AsciiCase.h"

namespace vek::server {

namespace {

constexpr std::string_view kAddressPrefix = "address:";
constexpr std::string_view kPairPrefix = "pair:";
constexpr std::string_view kNamePrefix = "name:";

// ASCII letters only, as account names are compared.
std::string FoldedName(std::string_view name) {
  // The name is cut to kMaxSignInKeyNameBytes before folding, so two names that differ only past
  // that length share one key.
  return AsciiLower(name.substr(0, kMaxSignInKeyNameBytes));
}

}  // namespace

FailedAttemptLimiter::FailedAttemptLimiter(const FailedAttemptLimits& limits) : limits_(limits) {}

FailedAttemptLimiter::Keys FailedAttemptLimiter::KeysOf(std::string_view address, std::string_view name) {
  const std::string folded = FoldedName(name);
  // The separator is a byte no address holds, so no two pairs give one key.
  return {std::string(address), std::string(kAddressPrefix) + std::string(address),
          std::string(kPairPrefix) + std::string(address) + '\n' + folded, std::string(kNamePrefix) + folded};
}

bool FailedAttemptLimiter::TryCount(std::string_view address, std::string_view name, Clock::TimePoint now,
                                    bool known_address) {
  // The keys are built before the lock is taken, so the string work stays outside it.
  const Keys keys = KeysOf(address, name);
  std::lock_guard lock(mutex_);
  // The check is >= on the counts so far: with per_address 5, the sixth try in one window is
  // refused and is not counted.
  if (Attempts(keys.address_and_name, now) >= limits_.per_address_and_name ||
      Attempts(keys.address, now) >= limits_.per_address ||
      (!known_address && Attempts(keys.name, now) >= limits_.per_name)) {
    return false;
  }
  // Every key that refuses someone is kept: an attempt that cannot be counted is not let through.
  if (!MakeRoom(keys, now)) return false;
  Add(keys.address_and_name, limits_.per_address_and_name, now);
  Add(keys.address, limits_.per_address, now);
  // The name key is counted even for a known address, whose check skips it.
  Add(keys.name, limits_.per_name, now);
  return true;
}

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
  // Reading a key also expires it: a window that started a full window ago is erased with its
  // order and holding entries, so its count reads as zero.
  if (now - found->second.start >= limits_.window) {
    Erase(found);
    return nullptr;
  }
  return &found->second;
}

std::size_t FailedAttemptLimiter::Attempts(const std::string& key, Clock::TimePoint now) {
  const Window* window = Find(key, now);
  return window ? window->attempts : 0;
}

bool FailedAttemptLimiter::MakeRoom(const Keys& keys, Clock::TimePoint now) {
  // Ended windows go first, refusing or not.
  for (Order* order : {&open_, &blocking_}) {
    // Both sets are ordered by start, so the loop stops at the first window still open.
    while (!order->empty() && now - order->begin()->first >= limits_.window)
      Erase(windows_.find(order->begin()->second));
  }
  std::size_t needed = 0;
  for (const std::string* key : {&keys.address_and_name, &keys.address, &keys.name}) {
    // needed is the number of keys this try would newly create.
    if (windows_.count(*key) == 0) ++needed;
  }
  // Then the oldest keys below their limit, never one this attempt is about to count.
  auto next = open_.begin();
  while (windows_.size() + needed > limits_.max_keys && next != open_.end()) {
    const std::string& key = next->second;
    if (key == keys.address_and_name || key == keys.address || key == keys.name) {
      ++next;
      continue;
    }
    const auto victim = windows_.find(key);
    // next moves on before Erase, which removes that entry from open_.
    ++next;
    Erase(victim);
  }
  // Every key left refuses someone: an address holding fewer keys still gets its place, from the
  // address holding the most.
  while (windows_.size() + needed > limits_.max_keys) {
    const std::string* heaviest = Heaviest(keys);
    // The loop stops when no address holds more keys than this try's own address.
    if (heaviest == nullptr) break;
    // held_ orders pair keys before the address key, then by start, so the oldest pair key of that
    // address goes first.
    const std::string victim = std::get<2>(*held_.at(*heaviest).begin());
    Erase(windows_.find(victim));
  }
  // When there is still no room, TryCount refuses the try rather than letting it through
  // uncounted.
  return windows_.size() + needed <= limits_.max_keys;
}

const std::string* FailedAttemptLimiter::Heaviest(const Keys& keys) const {
  if (holdings_.empty()) return nullptr;
  const auto& [count, address] = *holdings_.rbegin();
  const auto mine = held_.find(keys.holder);
  // The comparison is strict: when another address holds as many keys as the caller's (3 and 3,
  // say), nothing is taken.
  return count > (mine == held_.end() ? 0 : mine->second.size()) ? &address : nullptr;
}

void FailedAttemptLimiter::Add(const std::string& key, std::size_t limit, Clock::TimePoint now) {
  if (Window* window = Find(key, now)) {
    const bool was_blocking = window->Blocking();
    ++window->attempts;
    Reorder(key, *window, was_blocking);
    return;
  }
  // A new window starts at now with one attempt.
  const Window& window = windows_.emplace(key, Window{now, 1, limit}).first->second;
  OrderOf(window).emplace(now, key);
  Hold(key, window);
}

void FailedAttemptLimiter::Remove(const std::string& key, Clock::TimePoint now) {
  // Remove never creates a window and never takes a count below zero.
  if (Window* window = Find(key, now); window && window->attempts > 0) {
    const bool was_blocking = window->Blocking();
    --window->attempts;
    Reorder(key, *window, was_blocking);
  }
}

void FailedAttemptLimiter::Reorder(const std::string& key, const Window& window, bool was_blocking) {
  // A window changes sets only when its Blocking state flips.
  if (window.Blocking() == was_blocking) return;
  Order& from = was_blocking ? blocking_ : open_;
  from.erase({window.start, key});
  OrderOf(window).emplace(window.start, key);
}

void FailedAttemptLimiter::Erase(std::unordered_map<std::string, Window>::iterator window) {
  OrderOf(window->second).erase({window->second.start, window->first});
  Release(window->first, window->second);
  windows_.erase(window);
}

std::string FailedAttemptLimiter::HolderOf(const std::string& key) {
  const std::string_view text(key);
  if (text.starts_with(kAddressPrefix)) return std::string(text.substr(kAddressPrefix.size()));
  if (text.starts_with(kPairPrefix)) {
    const std::string_view rest = text.substr(kPairPrefix.size());
    return std::string(rest.substr(0, rest.find('\n')));
  }
  // Name keys have no holder, so Hold ignores them and Release finds nothing for them.
  return {};
}

void FailedAttemptLimiter::Hold(const std::string& key, const Window& window) {
  const std::string holder = HolderOf(key);
  if (holder.empty()) return;
  Held& held = held_[holder];
  holdings_.erase({held.size(), holder});
  held.emplace(key.starts_with(kAddressPrefix), window.start, key);
  holdings_.emplace(held.size(), holder);
}

void FailedAttemptLimiter::Release(const std::string& key, const Window& window) {
  const std::string holder = HolderOf(key);
  const auto held = held_.find(holder);
  if (held == held_.end()) return;
  holdings_.erase({held->second.size(), holder});
  held->second.erase({key.starts_with(kAddressPrefix), window.start, key});
  if (held->second.empty()) {
    held_.erase(held);
  } else {
    holdings_.emplace(held->second.size(), holder);
  }
}

}  // namespace vek::server

#pragma once
// Counts sign-in attempts that may fail (the web API's account check, the game port's handshake)
// in a fixed window, so that guessing passwords stays slow. An attempt is counted before the
// backend is asked and taken back when it succeeds, so concurrent guesses cannot slip past the
// limit while they wait for their answers. The tight limits are kept per address and per
// (address, name): one address is stopped quickly, while the owner of a guessed name keeps
// signing in from elsewhere. Per name there is only a far higher ceiling, which one address
// cannot reach alone, against guessing spread over many addresses; an address from which the
// account has signed in before is not held to it, so such guessing cannot lock the owner out.
#include <chrono>
#include <cstddef>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/Clock.h"
#include "login/LoginLimits.h"

namespace vek::server {

// The limiter's bounds; the server's are those of LoginLimits.h, a test may hand it smaller ones.
struct FailedAttemptLimits {
  std::size_t per_address_and_name = kMaxFailedSignInsPerAddressAndName;
  std::size_t per_address = kMaxFailedSignInsPerAddress;
  std::size_t per_name = kMaxFailedSignInsPerName;
  Clock::Duration window = kFailedSignInWindow;
  std::size_t max_keys = kMaxTrackedSignInKeys;
};

class FailedAttemptLimiter {
 public:
  explicit FailedAttemptLimiter(const FailedAttemptLimits& limits = {});

  // Thread-safe. Counts one attempt of this address at this name, unless one of its keys has
  // reached its limit: then false, nothing is counted and the backend must not be asked. Names
  // are counted without regard to letter case, as accounts are matched. known_address: the name
  // has signed in from this address before, so the per-name ceiling does not refuse it. Also
  // false when the table is full of refusing keys and no address holds more of them than this
  // one: the attempt could not be counted.
  bool TryCount(std::string_view address, std::string_view name, Clock::TimePoint now,
                bool known_address = false);
  // The attempt counted by TryCount succeeded: it is taken back.
  void Forgive(std::string_view address, std::string_view name, Clock::TimePoint now);

 private:
  struct Window {
    Clock::TimePoint start;
    std::size_t attempts = 0;
    std::size_t limit = 0;
    bool Blocking() const { return attempts >= limit; }
  };
  // Keys by the start of their windows, oldest first.
  using Order = std::set<std::pair<Clock::TimePoint, std::string>>;
  struct Keys {
    std::string holder;
    std::string address;
    std::string address_and_name;
    std::string name;
  };
  static Keys KeysOf(std::string_view address, std::string_view name);
  // The key's window, nothing when it has none in force.
  Window* Find(const std::string& key, Clock::TimePoint now);
  std::size_t Attempts(const std::string& key, Clock::TimePoint now);
  // Makes room for those of the keys that have no window yet; false when there is none.
  bool MakeRoom(const Keys& keys, Clock::TimePoint now);
  // The address whose keys are given up for this attempt when every key is refusing, or nothing.
  const std::string* Heaviest(const Keys& keys) const;
  void Add(const std::string& key, std::size_t limit, Clock::TimePoint now);
  void Remove(const std::string& key, Clock::TimePoint now);
  Order& OrderOf(const Window& window) { return window.Blocking() ? blocking_ : open_; }
  // Called when a window's attempts change: it moves between open_ and blocking_.
  void Reorder(const std::string& key, const Window& window, bool was_blocking);
  void Erase(std::unordered_map<std::string, Window>::iterator window);
  // The address a key belongs to (an address's or a pair's); empty for a name's.
  static std::string HolderOf(const std::string& key);
  void Hold(const std::string& key, const Window& window);
  void Release(const std::string& key, const Window& window);

  const FailedAttemptLimits limits_;
  // Guards windows_, open_, blocking_, held_ and holdings_.
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
  // Every key is in one of the two: below its limit, or at it (refusing attempts).
  Order open_;
  Order blocking_;
  // The keys each address holds: its pairs' before its own, the oldest first. When it gives one
  // up, its own goes last, so that the address stays refused while it holds any.
  using Held = std::set<std::tuple<bool, Clock::TimePoint, std::string>>;
  std::unordered_map<std::string, Held> held_;
  // Addresses by the number of keys they hold, the most last.
  std::set<std::pair<std::size_t, std::string>> holdings_;
};

}  // namespace vek::server

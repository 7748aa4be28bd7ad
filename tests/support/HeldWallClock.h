#pragma once
// The system's time, save that a test may hold every look at the wall clock: the caller waits
// where it stands until the test lets it through. The server's threads can so be stopped between
// two steps of their work while the test looks at what a client sees meanwhile. Looks are numbered
// as they come, so that a test can let through those of one piece of work and keep an earlier one
// held. The monotonic time and the waits on it are the system's, never held.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>

#include "core/Clock.h"

namespace vek::test {

class HeldWallClock final : public server::Clock {
 public:
  std::int64_t WallTicks() const override;
  TimePoint Now() const override;
  bool WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, TimePoint deadline,
                 const std::function<bool()>& done) const override;

  // From now on each look at the wall clock waits until it is let through.
  void Hold();
  // The number the next look will have.
  std::uint64_t NextLook() const;
  // Whether a look numbered from `from` on waits.
  bool Waiting(std::uint64_t from = 0) const;
  // Lets the first waiting look numbered from `from` on through; false when none waits.
  bool LetOneThrough(std::uint64_t from = 0);
  // Ends the hold: the looks waiting and all later ones go on.
  void LetAllThrough();

 private:
  // Guards the members below.
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool holding_ = false;
  mutable std::uint64_t next_look_ = 0;
  // The numbers of the looks that wait, and of those among them let through.
  mutable std::set<std::uint64_t> waiting_;
  mutable std::set<std::uint64_t> let_through_;
};

}  // namespace vek::test

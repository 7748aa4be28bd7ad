#pragma once
// The work that settles what a player was already given or told (a payment between players, a
// finished race's reward and its count), while it is in flight. Each kind describes its own
// pieces; the stop names them through here alone, so that a new kind needs no line of its own
// there: every piece at the signal, so that a later kill leaves the owner a record, and each
// piece the stop leaves undone once more, when it is left.
#include <spdlog/fwd.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace vek::career {

// One piece of settling work, named by its kind with the player, the amount and what it is for.
class IUnsettledWork {
 public:
  virtual ~IUnsettledWork() = default;
  // At the stop's signal, while it may still settle.
  virtual void NameInFlight(spdlog::logger& logger) const = 0;
  // Once the stop has left it undone: skipped when the time for settling had run out, or refused
  // once the stop had ended.
  virtual void NameLeftUndone(spdlog::logger& logger) const = 0;
};

class SettlingWork {
 public:
  // 0 stands for no piece.
  using Ticket = std::uint64_t;

  // Thread-safe, all of them; the pieces are named outside the lock.
  Ticket Begin(std::shared_ptr<const IUnsettledWork> work);
  // Settled, or failed with a line of its own: no longer in flight.
  void End(Ticket ticket);
  // One line for each piece in flight, flushed; how many.
  std::size_t NameInFlight(spdlog::logger& logger) const;
  // Names the piece as left undone and ends it; nothing for one that has ended.
  void LeaveUndone(Ticket ticket, spdlog::logger& logger);
  std::size_t Count() const;

 private:
  mutable std::mutex mutex_;
  Ticket next_ = 1;                                               // guarded by mutex_
  std::map<Ticket, std::shared_ptr<const IUnsettledWork>> work_;  // guarded by mutex_
};

}  // namespace vek::career

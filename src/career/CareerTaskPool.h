#pragma once
// The career service's worker threads. Tasks of one player run one after the other, in posting
// order, so that two read-modify-write steps on the same career document never interleave;
// tasks of different players run side by side.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "career/CareerLimits.h"

namespace vek::career {

// What a task that settles nothing does to money and items, which decides whether it may be
// skipped. Work that settles what a player was already given or told is posted apart
// (PostSettling): what names it when the stop leaves it undone is its one mark.
enum class CareerWork {
  // Moves nothing (a read, a refresh, a tuning change): skipped when its turn comes and the
  // player it was for is gone; dropped at shutdown.
  Plain,
  // May move money or items: runs even when the player has gone; dropped at shutdown before it
  // starts.
  Moves,
};

enum class Posted {
  Queued,
  Full,       // the player's queue is full: refused, the first refusal since it last had room
  StillFull,  // refused again before the queue had room
  Stopped,    // the pool is stopping or has stopped
};

class CareerTaskPool {
 public:
  using Task = std::function<void()>;
  // Asked when the task's turn comes; a Plain task is skipped when it answers false.
  using Wanted = std::function<bool()>;

  CareerTaskPool();
  // Stop() when not stopped yet.
  ~CareerTaskPool();
  CareerTaskPool(const CareerTaskPool&) = delete;
  CareerTaskPool& operator=(const CareerTaskPool&) = delete;

  // Queues the task behind the player's earlier ones; never runs it on the caller's thread. A task
  // that is not queued is dropped.
  Posted Post(const std::string& player, Task task, CareerWork work = CareerWork::Moves, Wanted wanted = {});
  // Queues settling work (a refund, the payee's award, a finished race's reward and count) behind
  // the player's earlier tasks: never refused for a full queue; the stop waits for it while its
  // time for settling lasts, and skips it (counting it) once that has run out. When the stop
  // leaves it undone (skipped, or refused once the pool has stopped), unsettled is called instead,
  // to name what is left undone.
  Posted PostSettling(const std::string& player, Task task, Task unsettled);

  // Refuses new work except settling; skips the queued tasks that do not settle money, lets the
  // running ones and the settling ones (those they queue too) finish, then joins the threads. Past
  // settle_for, at_overrun is called (to cut what the running tasks wait on) and the settling
  // tasks whose turn comes later are skipped too; returns how many were. Settling work posted
  // once the queues have drained is refused. A pool thread that stops its own pool waits for
  // nothing and is left to end by itself.
  std::size_t Stop(std::chrono::steady_clock::duration settle_for = kSettlingTimeAtStop,
                   const std::function<void()>& at_overrun = {});

 private:
  // Its strands and I/O context stay in the source file, so that a file using the pool need not
  // compile Boost.Asio.
  struct State;

  // Both kinds of posting: unsettled is set for settling work alone.
  Posted Queue(const std::string& player, Task task, CareerWork work, Wanted wanted, bool settles,
               Task unsettled);

  bool OnPoolThread() const;

  std::shared_ptr<State> state_;
  std::vector<std::thread> threads_;
  std::atomic<bool> stopped_{false};
};

}  // namespace vek::career

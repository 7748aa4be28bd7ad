#pragma once
// The time a task may spend in all waiting for database files that others hold, on the thread
// that runs it, while the budget lives: every wait of the task (SQLite's for another process's
// lock, a store's for the server's own other work on its file, a batched write's for the batch
// before it) takes from it, and one that finds nothing left gives up as a held file does. Without
// a budget each wait has kBusyTimeout of its own, so a task that meets several held files (a
// sign-in reads the bans and writes the identity file) would wait for each in turn.
#include <chrono>
#include <optional>

namespace vek::sqlite {

class BusyWaitBudget {
 public:
  using Duration = std::chrono::steady_clock::duration;

  // The thread's waits from now on share budget; within a budget already set, the smaller of the
  // two, and what is spent here is spent of the outer one too.
  explicit BusyWaitBudget(Duration budget);
  ~BusyWaitBudget();
  BusyWaitBudget(const BusyWaitBudget&) = delete;
  BusyWaitBudget& operator=(const BusyWaitBudget&) = delete;

  // What is left to this thread's waits (never below zero); nothing when no budget is set.
  static std::optional<Duration> Left();
  // A wait of this thread took spent.
  static void Spend(Duration spent);

 private:
  std::optional<Duration> outer_left_;
  Duration spent_before_;
};

}  // namespace vek::sqlite

#pragma once
// The calling thread's CPU time, which the floor loops charge to the datagrams they move.
#include <ctime>

namespace vek::loadbots {

inline double ThreadCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace vek::loadbots

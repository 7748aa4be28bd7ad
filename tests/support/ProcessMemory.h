#pragma once
// What another process holds of the machine's memory, read from its /proc status.
#include <sys/types.h>

#include <cstddef>

namespace vek::test {

// A field of the process's status in KiB ("VmRSS:", "VmHWM:"); 0 when it has none.
std::size_t ProcessStatusKiB(pid_t pid, const char* field);
// Starts the process's peak ("VmHWM:") again from what it holds now; false when the system
// refuses, and the peak then stays the peak since the start.
bool ResetPeakMemory(pid_t pid);

}  // namespace vek::test

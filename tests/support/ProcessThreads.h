#pragma once
// How many threads a process runs, read from its /proc entry.
#include <sys/types.h>

#include <cstddef>

namespace vek::test {

// The process's threads now; 0 when it has ended.
std::size_t ProcessThreads(pid_t pid);

}  // namespace vek::test

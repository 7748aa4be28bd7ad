/*
 * Reads /proc memory fields of a process and resets its peak.
 */
#include "support/ProcessMemory.h"

#include <fstream>
#include <string>

namespace vek::test {

std::size_t ProcessStatusKiB(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string name = field;
  for (std::string line; std::getline(status, line);) {
    // Prefix match; stoul skips blanks and stops at the unit: "VmRSS:  1234 kB" gives 1234.
    if (line.rfind(name, 0) == 0) return std::stoul(line.substr(name.size()));
  }
  return 0;
}

bool ResetPeakMemory(pid_t pid) {
  std::ofstream clear("/proc/" + std::to_string(pid) + "/clear_refs");
  clear << "5";
  clear.flush();
  // The flushed stream's state shows whether the write went through.
  return static_cast<bool>(clear);
}

}  // namespace vek::test

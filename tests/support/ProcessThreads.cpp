/*
 * Counts a process's threads as the entries of its /proc task folder, one per thread.
 */
#include "support/ProcessThreads.h"

#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace vek::test {

std::size_t ProcessThreads(pid_t pid) {
  std::error_code error;
  const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", error);
  // An ended process has no such folder: 0.
  if (error) return 0;
  return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

}  // namespace vek::test

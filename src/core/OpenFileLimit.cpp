/*
 * Reads and raises the process's RLIMIT_NOFILE limits and counts the descriptors it holds by
 * listing /proc/self/fd.
 */
#include "core/OpenFileLimit.h"

#include <dirent.h>
#include <sys/resource.h>

namespace vek::server {

namespace {

std::size_t Size(rlim_t value) {
  // No limit becomes the largest size_t, so it compares above any count.
  return value == RLIM_INFINITY ? static_cast<std::size_t>(-1) : static_cast<std::size_t>(value);
}

}  // namespace

OpenFileLimits RaiseOpenFileLimit() {
  rlimit limit{};
  // When the limits cannot be read, all three are 0.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return {};
  OpenFileLimits limits{Size(limit.rlim_cur), Size(limit.rlim_cur), Size(limit.rlim_max)};
  if (limit.rlim_cur != limit.rlim_max) {
    rlimit raised{limit.rlim_max, limit.rlim_max};
    // If raising fails, soft keeps the value the process found.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limits.soft = limits.hard;
  }
  return limits;
}

std::size_t CurrentOpenFileLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  return Size(limit.rlim_cur);
}

std::optional<std::size_t> CountOpenDescriptors() {
  DIR* folder = ::opendir("/proc/self/fd");
  if (folder == nullptr) return std::nullopt;
  std::size_t count = 0;
  while (const dirent* entry = ::readdir(folder)) {
    // This skips "." and "..".
    if (entry->d_name[0] != '.') ++count;
  }
  ::closedir(folder);
  // The folder's own descriptor was counted too.
  return count > 0 ? count - 1 : 0;
}

}  // namespace vek::server

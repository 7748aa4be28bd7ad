#pragma once
// The process's open-files limit and how much of it is in use: every connection, log file and
// database takes a descriptor, and a server that runs out can take no new player.
#include <cstddef>
#include <optional>

namespace vek::server {

struct OpenFileLimits {
  // The soft limit as the process found it, the soft limit now, and the hard limit.
  std::size_t soft_before = 0;
  std::size_t soft = 0;
  std::size_t hard = 0;
};

// Raises the soft limit to the hard limit: the system's usual soft limit of 1024 is far below what
// a busy server holds, and only the owner can raise the hard one.
OpenFileLimits RaiseOpenFileLimit();
// The soft limit now.
std::size_t CurrentOpenFileLimit();
// How many descriptors the process holds; nothing when they cannot be counted (counting needs
// one descriptor itself).
std::optional<std::size_t> CountOpenDescriptors();

}  // namespace vek::server

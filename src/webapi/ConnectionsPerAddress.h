#pragma once
// Counts the open connections of each remote address, so that one address cannot take every
// worker of a server that serves each connection on a worker of its own.
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vek::server {

class ConnectionsPerAddress {
 public:
  explicit ConnectionsPerAddress(std::size_t max_per_address);

  // Thread-safe. False when the address holds its maximum already; otherwise the connection is
  // counted until Leave.
  bool TryEnter(const std::string& address);
  void Leave(const std::string& address);

 private:
  const std::size_t max_per_address_;
  // Guards open_; an address without connections has no entry.
  std::mutex mutex_;
  std::unordered_map<std::string, std::size_t> open_;
};

}  // namespace vek::server

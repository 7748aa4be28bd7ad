#pragma once
// An in-process transport server that drops connections the way the server's packet time-out
// does: a sweep closes every connection older than the time-out. Stands in for the server in the
// tests of the abuse tool itself.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "testclient/TestServer.h"

namespace vek::abuse_test {

struct SweptServerOptions {
  // None: connections are never dropped.
  std::optional<std::chrono::milliseconds> timeout;
  // Memory held for each accepted connection until the server goes away: a leak on purpose.
  std::size_t leak_per_connection = 0;
};

class SweptServer {
 public:
  explicit SweptServer(SweptServerOptions options);
  ~SweptServer();

  std::uint16_t Port() const { return server_->Port(); }

 private:
  void Sweep();

  const SweptServerOptions options_;
  std::mutex mutex_;
  std::map<std::uint32_t, std::chrono::steady_clock::time_point> accepted_;
  std::vector<std::unique_ptr<std::uint8_t[]>> leaked_;
  std::unique_ptr<testclient::TestServer> server_;
  std::atomic<bool> stop_{false};
  std::thread sweeper_;
};

}  // namespace vek::abuse_test

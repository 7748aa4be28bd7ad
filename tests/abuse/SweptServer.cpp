/*
 * Runs a test transport server whose accept hook notes when each connection arrived and, when
 * asked, keeps a written memory block for it. A sweeper thread, started only when a time-out is
 * set, closes connections older than that. The mutex guards the arrival map and the blocks, which
 * the hook and the sweeper share.
 */
#include "abuse/SweptServer.h"

#include <cstring>

#include <spdlog/spdlog.h>

namespace vek::abuse_test {

namespace {
// A connection is closed at most about one period after its time-out runs out.
constexpr std::chrono::milliseconds kSweepPeriod{50};
}  // namespace

SweptServer::SweptServer(SweptServerOptions options) : options_(options) {
  // The transport writes a line for every datagram it drops; a flood would fill the test output.
  spdlog::set_level(spdlog::level::err);
  testclient::TestServerOptions server_options;
  server_options.on_accept = [this](const std::shared_ptr<rivo::DualConnection>& connection) {
    std::lock_guard lock(mutex_);
    accepted_[connection->ConnectionId()] = std::chrono::steady_clock::now();
    if (options_.leak_per_connection > 0) {
      auto& block = leaked_.emplace_back(std::make_unique<std::uint8_t[]>(options_.leak_per_connection));
      // Touched, so that it is resident.
      std::memset(block.get(), 0x5A, options_.leak_per_connection);
    }
  };
  server_ = std::make_unique<testclient::TestServer>(server_options);
  if (options_.timeout) sweeper_ = std::thread([this] { Sweep(); });
}

SweptServer::~SweptServer() {
  stop_ = true;
  if (sweeper_.joinable()) sweeper_.join();
  // Only after the join: the sweeper calls CloseConnection on server_ until it sees stop_.
  server_.reset();
}

void SweptServer::Sweep() {
  while (!stop_) {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::uint32_t> expired;
    {
      std::lock_guard lock(mutex_);
      for (auto it = accepted_.begin(); it != accepted_.end();) {
        // Strictly older than the time-out; erasing it here means each connection is closed once.
        if (now - it->second > *options_.timeout) {
          expired.push_back(it->first);
          it = accepted_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const std::uint32_t id : expired) server_->CloseConnection(id);
    std::this_thread::sleep_for(kSweepPeriod);
  }
}

}  // namespace vek::abuse_test

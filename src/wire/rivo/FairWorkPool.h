#pragma once
// The worker pool shared fairly between peer addresses: one address never has more than its share
// of the workers at once, and its further work waits in that address's own queue rather than
// ahead of other addresses' work. So many connections from one address against a slow backend
// cannot hold up a sign-in from another, while many honest players behind one address (a LAN, a
// fleet of test bots) still all get their turn.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

namespace spdlog {
class logger;
}  // namespace spdlog

namespace rivo {

// Work of one address waiting for its turn; far above what a LAN party or a load test queues at
// once, small enough that a flood of handshakes from one address cannot grow memory without end.
inline constexpr std::size_t kMaxQueuedWorkPerAddress = 1024;
// Refused work is logged at most this often, with the count refused since.
inline constexpr std::chrono::seconds kRefusedWorkLogInterval{10};

class FairWorkPool : public std::enable_shared_from_this<FairWorkPool> {
 public:
  // workers runs the work; worker_count is how many threads it has. Each address may hold half of
  // them (at least one) at once.
  FairWorkPool(boost::asio::any_io_executor workers, std::size_t worker_count);

  // Runs work on the pool in its address's turn; false (and work is dropped) when the address's
  // queue is full. The work must not raise.
  bool Post(const boost::asio::ip::address& from, std::function<void()> work, spdlog::logger* logger);

  std::size_t SharePerAddress() const { return share_; }

 private:
  struct AddressQueue {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
  };

  void Start(const boost::asio::ip::address& from, std::function<void()> work);
  // After one piece of an address's work: starts its next one, or gives the worker back.
  void Finished(const boost::asio::ip::address& from);

  boost::asio::any_io_executor workers_;
  std::size_t share_;
  std::mutex mutex_;
  std::map<boost::asio::ip::address, AddressQueue> queues_;
  std::chrono::steady_clock::time_point last_refusal_log_{};
  std::uint64_t refused_since_log_ = 0;
};

}  // namespace rivo

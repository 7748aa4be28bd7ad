#pragma once
// The worker pool shared fairly between peer addresses. A task is handed to a worker only when one
// is free, and the free worker takes the next task of the address that has the fewest tasks on
// the pool (running and waiting), taking turns among equals. So an address that asks for little,
// a new one above all, waits about one task's length for a worker however many addresses keep
// long queues, while many honest players behind one address (a LAN, a fleet of test bots) still
// all get their turn. No address runs on more than its share of the workers at once (half of
// them unless told otherwise), so a backend that stalls one address's work cannot hold every worker.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include <spdlog/fwd.h>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/address.hpp>

#include "wire/RefusalReporter.h"
#include "wire/rivo/TransportLimits.h"

namespace rivo {

class FairWorkPool : public std::enable_shared_from_this<FairWorkPool> {
 public:
  // workers runs the work; worker_count is how many threads it has, so how many tasks are handed
  // to it at once. Each address may hold share of them at once; 0 for half of them (at least one).
  FairWorkPool(boost::asio::any_io_executor workers, std::size_t worker_count, std::size_t share = 0);

  // Runs work on the pool in its address's turn; false (and work is dropped) when the address's
  // queue is full or the pool has stopped. The work must not raise.
  bool Post(const boost::asio::ip::address& from, std::function<void()> work, spdlog::logger* logger);

  // Drops every task that has not started and refuses new ones; tasks already running finish.
  // For the shutdown: nobody is left to answer what waits.
  void Stop();

  // Tasks waiting for a worker, over all addresses.
  std::size_t Waiting() const;

 private:
  struct AddressQueue {
    std::size_t running = 0;
    std::deque<std::function<void()>> waiting;
    // Its place among addresses of equal load: later after each task started, and when work comes
    // to an empty queue.
    std::uint64_t turn = 0;
  };
  // Which address a free worker serves next: the lightest, then the one whose turn came longest ago.
  using Rank = std::tuple<std::size_t, std::uint64_t, boost::asio::ip::address>;
  using Task = std::pair<boost::asio::ip::address, std::function<void()>>;

  static Rank RankOf(const boost::asio::ip::address& from, const AddressQueue& queue);
  // An address is ranked while it has work waiting and runs on less than its share; these two
  // take it off before its queue changes and put it back after. Called under the lock.
  void Unrank(const boost::asio::ip::address& from, const AddressQueue& queue);
  void Rerank(const boost::asio::ip::address& from, const AddressQueue& queue);
  // Hands waiting tasks to free workers. Called under the lock; the tasks are returned, to be
  // posted once the lock is released.
  std::vector<Task> TakeStartable();
  void Start(std::vector<Task> tasks);
  void Finished(const boost::asio::ip::address& from);
  void LogRefusal(const boost::asio::ip::address& from, spdlog::logger* logger);

  boost::asio::any_io_executor workers_;
  const std::size_t worker_count_;
  const std::size_t share_;
  mutable std::mutex mutex_;
  // Guarded by mutex_ from here on.
  std::size_t running_ = 0;
  bool stopped_ = false;
  std::size_t waiting_ = 0;
  std::uint64_t next_turn_ = 0;
  std::map<boost::asio::ip::address, AddressQueue> queues_;
  std::set<Rank> ranked_;
  vek::RefusalReporter<> refusals_;
};

}  // namespace rivo

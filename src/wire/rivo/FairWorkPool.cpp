#include "wire/rivo/FairWorkPool.h"

#include <algorithm>
#include <utility>

#include <boost/asio/post.hpp>
#include <spdlog/logger.h>

namespace rivo {

FairWorkPool::FairWorkPool(boost::asio::any_io_executor workers, std::size_t worker_count)
    : workers_(std::move(workers)), share_(std::max<std::size_t>(1, worker_count / 2)) {}

bool FairWorkPool::Post(const boost::asio::ip::address& from, std::function<void()> work, spdlog::logger* logger) {
  {
    std::lock_guard lock(mutex_);
    AddressQueue& queue = queues_[from];
    if (queue.running >= share_) {
      if (queue.waiting.size() < kMaxQueuedWorkPerAddress) {
        queue.waiting.push_back(std::move(work));
        return true;
      }
      ++refused_since_log_;
      const auto now = std::chrono::steady_clock::now();
      if (logger != nullptr && (last_refusal_log_ == std::chrono::steady_clock::time_point{} ||
                                now - last_refusal_log_ >= kRefusedWorkLogInterval)) {
        logger->warn("rivo::FairWorkPool => Work queue of {} is full; refused {} request(s) since the last report",
                     from.to_string(), refused_since_log_);
        last_refusal_log_ = now;
        refused_since_log_ = 0;
      }
      return false;
    }
    ++queue.running;
  }
  Start(from, std::move(work));
  return true;
}

void FairWorkPool::Start(const boost::asio::ip::address& from, std::function<void()> work) {
  boost::asio::post(workers_, [self = shared_from_this(), from, work = std::move(work)] {
    work();
    self->Finished(from);
  });
}

void FairWorkPool::Finished(const boost::asio::ip::address& from) {
  std::function<void()> next;
  {
    std::lock_guard lock(mutex_);
    const auto it = queues_.find(from);
    if (it == queues_.end()) return;
    if (it->second.waiting.empty()) {
      if (--it->second.running == 0) queues_.erase(it);
      return;
    }
    next = std::move(it->second.waiting.front());
    it->second.waiting.pop_front();
  }
  Start(from, std::move(next));
}

}  // namespace rivo

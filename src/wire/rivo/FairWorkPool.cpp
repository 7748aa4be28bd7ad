#include "wire/rivo/FairWorkPool.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include <spdlog/logger.h>
#include <boost/asio/post.hpp>

namespace rivo {

FairWorkPool::FairWorkPool(boost::asio::any_io_executor workers, std::size_t worker_count, std::size_t share)
    : workers_(std::move(workers)),
      worker_count_(std::max<std::size_t>(1, worker_count)),
      share_(std::max<std::size_t>(1, share != 0 ? share : worker_count / 2)) {}

bool FairWorkPool::Post(const boost::asio::ip::address& from, std::function<void()> work,
                        spdlog::logger* logger) {
  std::vector<Task> startable;
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return false;
    AddressQueue& queue = queues_.try_emplace(from).first->second;
    if (queue.waiting.size() >= kMaxQueuedWorkPerAddress) {
      LogRefusal(from, logger);
      return false;
    }
    Unrank(from, queue);
    // Work that finds nothing of its address waiting joins the round at its back, also while the
    // address's last task still runs: a client answered before the work behind its answer is done
    // asks again at once, and must not keep the turn its last task had, ahead of every address
    // that asked since.
    if (queue.waiting.empty()) queue.turn = next_turn_++;
    queue.waiting.push_back(std::move(work));
    ++waiting_;
    Rerank(from, queue);
    startable = TakeStartable();
  }
  Start(std::move(startable));
  return true;
}

void FairWorkPool::Stop() {
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    for (auto it = queues_.begin(); it != queues_.end();) {
      for (auto& work : it->second.waiting) dropped.push_back(std::move(work));
      it->second.waiting.clear();
      it = it->second.running == 0 ? queues_.erase(it) : std::next(it);
    }
    ranked_.clear();
    waiting_ = 0;
  }
  // Destroyed outside the lock: what a task holds may reach this pool again as it goes.
  dropped.clear();
}

std::size_t FairWorkPool::Waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_;
}

FairWorkPool::Rank FairWorkPool::RankOf(const boost::asio::ip::address& from, const AddressQueue& queue) {
  return {queue.running + queue.waiting.size(), queue.turn, from};
}

void FairWorkPool::Unrank(const boost::asio::ip::address& from, const AddressQueue& queue) {
  ranked_.erase(RankOf(from, queue));
}

void FairWorkPool::Rerank(const boost::asio::ip::address& from, const AddressQueue& queue) {
  if (!queue.waiting.empty() && queue.running < share_) ranked_.insert(RankOf(from, queue));
}

std::vector<FairWorkPool::Task> FairWorkPool::TakeStartable() {
  std::vector<Task> tasks;
  while (running_ < worker_count_ && !ranked_.empty()) {
    const boost::asio::ip::address from = std::get<2>(*ranked_.begin());
    ranked_.erase(ranked_.begin());
    AddressQueue& queue = queues_.at(from);
    tasks.emplace_back(from, std::move(queue.waiting.front()));
    queue.waiting.pop_front();
    --waiting_;
    ++queue.running;
    ++running_;
    queue.turn = next_turn_++;
    Rerank(from, queue);
  }
  return tasks;
}

void FairWorkPool::Start(std::vector<Task> tasks) {
  for (auto& [from, work] : tasks) {
    boost::asio::post(workers_, [self = shared_from_this(), from = from, work = std::move(work)] {
      work();
      self->Finished(from);
    });
  }
}

void FairWorkPool::Finished(const boost::asio::ip::address& from) {
  std::vector<Task> startable;
  {
    std::lock_guard lock(mutex_);
    --running_;
    if (const auto it = queues_.find(from); it != queues_.end()) {
      Unrank(from, it->second);
      --it->second.running;
      if (it->second.running == 0 && it->second.waiting.empty()) {
        queues_.erase(it);
      } else {
        Rerank(from, it->second);
      }
    }
    if (!stopped_) startable = TakeStartable();
  }
  Start(std::move(startable));
}

void FairWorkPool::LogRefusal(const boost::asio::ip::address& from, spdlog::logger* logger) {
  refusals_.Add();
  // Without a logger the refusals are held for the next caller that has one.
  if (logger == nullptr) return;
  const std::optional<vek::RefusalReporter<>::Totals> due =
      refusals_.Due(std::chrono::steady_clock::now(), kRefusedWorkLogInterval);
  if (!due) return;
  logger->warn("rivo::FairWorkPool => Work queue of {} is full; refused {} request(s) since the last report",
               from.to_string(), (*due)[0]);
}

}  // namespace rivo

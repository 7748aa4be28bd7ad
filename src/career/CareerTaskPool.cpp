#include "career/CareerTaskPool.h"

#include <algorithm>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>

namespace vek::career {

CareerTaskPool::CareerTaskPool() : state_(std::make_shared<State>()) {
  for (std::size_t i = 0; i < kCareerPoolThreads; ++i) {
    threads_.emplace_back([state = state_] {
      auto work = boost::asio::make_work_guard(state->context);
      state->context.run();
    });
  }
}

CareerTaskPool::~CareerTaskPool() {
  Stop();
}

Posted CareerTaskPool::Post(const std::string& player, Task task, CareerWork work, Wanted wanted) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopping && work != CareerWork::Settles) return Posted::Stopped;
  auto found = state_->queues.find(player);
  if (found == state_->queues.end()) {
    found = state_->queues.emplace(player, PlayerQueue{boost::asio::make_strand(state_->context), 0, false})
                .first;
  }
  PlayerQueue& queue = found->second;
  if (work != CareerWork::Settles && queue.pending >= kMaxQueuedCareerTasksPerPlayer) {
    const bool first = !queue.refusing;
    queue.refusing = true;
    return first ? Posted::Full : Posted::StillFull;
  }
  ++queue.pending;
  boost::asio::post(queue.strand, [weak = std::weak_ptr<State>(state_), player, work, task = std::move(task),
                                   wanted = std::move(wanted)] {
    const auto state = weak.lock();
    if (!state) return;
    // Whatever the task does, the count must drop, or the player's queue would be kept for good.
    struct Done {
      State& state;
      const std::string& player;
      ~Done() { state.Finished(player); }
    } done{*state, player};
    if (work != CareerWork::Settles && state->Stopping()) return;
    if (work == CareerWork::Plain && wanted && !wanted()) return;
    task();
  });
  return Posted::Queued;
}

bool CareerTaskPool::State::Stopping() {
  std::lock_guard lock(mutex);
  return stopping;
}

void CareerTaskPool::State::Finished(const std::string& player) {
  std::lock_guard lock(mutex);
  const auto found = queues.find(player);
  if (found == queues.end()) return;
  PlayerQueue& queue = found->second;
  queue.refusing = false;  // it has room again
  if (--queue.pending == 0) {
    queues.erase(found);
    if (queues.empty()) drained.notify_all();
  }
}

bool CareerTaskPool::OnPoolThread() const {
  return std::any_of(threads_.begin(), threads_.end(),
                     [](const std::thread& thread) { return thread.get_id() == std::this_thread::get_id(); });
}

void CareerTaskPool::Stop() {
  if (stopped_.exchange(true)) return;
  const bool own_thread = OnPoolThread();
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    // Every queued task ends soon: the others are skipped, a settling one is bounded by the career
    // client's time-outs.
    if (!own_thread) state_->drained.wait(lock, [this] { return state_->queues.empty(); });
  }
  state_->context.stop();
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
}

}  // namespace vek::career

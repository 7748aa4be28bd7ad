#include "career/CareerTaskPool.h"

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

bool CareerTaskPool::Post(const std::string& player, Task task) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return false;
  auto found = state_->queues.find(player);
  if (found == state_->queues.end()) {
    found = state_->queues.emplace(player, PlayerQueue{boost::asio::make_strand(state_->context), 0}).first;
  }
  ++found->second.pending;
  boost::asio::post(found->second.strand,
                    [weak = std::weak_ptr<State>(state_), player, task = std::move(task)] {
                      const auto state = weak.lock();
                      if (!state) return;
                      // Whatever the task does, the count must drop, or the player's queue would be kept for
                      // good.
                      struct Done {
                        State& state;
                        const std::string& player;
                        ~Done() { state.Finished(player); }
                      } done{*state, player};
                      task();
                    });
  return true;
}

void CareerTaskPool::State::Finished(const std::string& player) {
  std::lock_guard lock(mutex);
  const auto found = queues.find(player);
  if (found != queues.end() && --found->second.pending == 0) queues.erase(found);
}

void CareerTaskPool::Stop() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopped) return;
    state_->stopped = true;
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

#include "career/CareerTaskPool.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

namespace vek::career {

// Shared with the threads, so that a thread left to end by itself still has all it uses;
// queued tasks hold it weakly, so that dropping them is what frees it.
struct CareerTaskPool::State {
  struct PlayerQueue {
    boost::asio::strand<boost::asio::io_context::executor_type> strand;
    std::size_t pending = 0;
    bool refusing = false;  // a refusal was reported since the queue last had room
  };

  boost::asio::io_context context;
  std::mutex mutex;  // guards queues and stopping
  std::condition_variable drained;
  // Only players with queued or running tasks: a queue is forgotten when it empties.
  std::map<std::string, PlayerQueue> queues;
  bool stopping = false;
  // The stop is past its settling: nothing posted now would ever run.
  bool closed = false;
  // The stop's time for settling has run out: settling tasks are skipped too, and counted.
  bool overrun = false;
  std::size_t skipped_settling = 0;

  void Finished(const std::string& player);
  // Whether a task is skipped when its turn comes.
  bool SkippedAtStop(bool settles);
};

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
  return Queue(player, std::move(task), work, std::move(wanted), false, {});
}

Posted CareerTaskPool::PostSettling(const std::string& player, Task task, Task unsettled) {
  return Queue(player, std::move(task), CareerWork::Moves, {}, true, std::move(unsettled));
}

Posted CareerTaskPool::Queue(const std::string& player, Task task, CareerWork work, Wanted wanted,
                             bool settles, Task unsettled) {
  std::unique_lock lock(state_->mutex);
  if (state_->closed && settles) {
    lock.unlock();
    if (unsettled) unsettled();
    return Posted::Stopped;
  }
  if (state_->stopping && !settles) return Posted::Stopped;
  auto found = state_->queues.find(player);
  if (found == state_->queues.end()) {
    found = state_->queues
                .emplace(player, State::PlayerQueue{boost::asio::make_strand(state_->context), 0, false})
                .first;
  }
  State::PlayerQueue& queue = found->second;
  if (!settles && queue.pending >= kMaxQueuedCareerTasksPerPlayer) {
    const bool first = !queue.refusing;
    queue.refusing = true;
    return first ? Posted::Full : Posted::StillFull;
  }
  ++queue.pending;
  boost::asio::post(queue.strand,
                    [weak = std::weak_ptr<State>(state_), player, work, settles, task = std::move(task),
                     wanted = std::move(wanted), unsettled = std::move(unsettled)] {
                      const auto state = weak.lock();
                      if (!state) return;
                      // Whatever the task does, the count must drop, or the player's queue would be kept for
                      // good.
                      struct Done {
                        State& state;
                        const std::string& player;
                        ~Done() { state.Finished(player); }
                      } done{*state, player};
                      if (state->SkippedAtStop(settles)) {
                        if (unsettled) unsettled();
                        return;
                      }
                      if (work == CareerWork::Plain && wanted && !wanted()) return;
                      task();
                    });
  return Posted::Queued;
}

bool CareerTaskPool::State::SkippedAtStop(bool settles) {
  std::lock_guard lock(mutex);
  if (!stopping) return false;
  if (!settles) return true;
  if (!overrun) return false;
  ++skipped_settling;
  return true;
}

void CareerTaskPool::State::Finished(const std::string& player) {
  std::lock_guard lock(mutex);
  const auto found = queues.find(player);
  if (found == queues.end()) return;
  State::PlayerQueue& queue = found->second;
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

std::size_t CareerTaskPool::Stop(std::chrono::steady_clock::duration settle_for,
                                 const std::function<void()>& at_overrun) {
  if (stopped_.exchange(true)) return 0;
  const bool own_thread = OnPoolThread();
  std::size_t skipped = 0;
  {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    const auto drained = [this] { return state_->queues.empty(); };
    // The queued tasks that settle nothing are skipped; the settling ones share one time, so
    // that however many a payee has queued, the stop ends soon after it.
    if (!own_thread && !state_->drained.wait_for(lock, settle_for, drained)) {
      state_->overrun = true;
      lock.unlock();
      if (at_overrun) at_overrun();
      lock.lock();
      // The running tasks end once their calls are cut; the settling ones left are skipped.
      state_->drained.wait(lock, drained);
    }
    state_->closed = true;
    skipped = state_->skipped_settling;
  }
  state_->context.stop();
  for (auto& thread : threads_) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else if (thread.joinable()) {
      thread.join();
    }
  }
  return skipped;
}

}  // namespace vek::career

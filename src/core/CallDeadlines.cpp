/*
 * Begin records a call with its deadline and starts the watcher thread if none runs. Run sleeps
 * until the earliest deadline, marks the calls that are due as Cutting, and hands them to CutAll.
 * CutAll stops their clients outside the lock and then re-arms them. A Watch's end calls End,
 * which waits out any cut in progress before erasing the call. Stop cuts everything at once and
 * makes every later Begin return an empty Watch. The destructor sets ending_ so that Run leaves
 * its loop, then joins the thread.
 */
#include "core/CallDeadlines.h"

#include <httplib.h>

#include <algorithm>

namespace vek::server {

CallDeadlines::Watch::Watch(Watch&& other) noexcept : owner_(other.owner_), id_(other.id_) {
  other.owner_ = nullptr;
}

CallDeadlines::Watch& CallDeadlines::Watch::operator=(Watch&& other) noexcept {
  // Without this check, a self-move would end its own watch and then keep the ended id.
  if (this == &other) return *this;
  if (owner_) owner_->End(id_);
  owner_ = other.owner_;
  id_ = other.id_;
  other.owner_ = nullptr;
  return *this;
}

CallDeadlines::Watch::~Watch() {
  if (owner_) owner_->End(id_);
}

CallDeadlines::~CallDeadlines() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

CallDeadlines::Watch CallDeadlines::Begin(httplib::Client& client,
                                          std::chrono::steady_clock::duration limit) {
  std::lock_guard lock(mutex_);
  // The empty Watch tells the caller not to make the call at all.
  if (stopped_) return {};
  const std::uint64_t id = ++next_id_;
  calls_.push_back({id, &client, std::chrono::steady_clock::now() + limit, State::Watching});
  if (running_) {
    // The new deadline may be earlier than the one Run is sleeping towards, so Run must recompute
    // it.
    changed_.notify_all();
  } else {
    // A thread that has left Run has nothing more to do once it lets go of the lock.
    if (thread_.joinable()) thread_.join();
    // Assigning to a std::thread that is still joinable calls std::terminate, hence the join just
    // above.
    thread_ = std::thread([this] { Run(); });
    running_ = true;
  }
  return Watch(*this, id);
}

void CallDeadlines::Stop() {
  std::unique_lock lock(mutex_);
  stopped_ = true;
  std::vector<Due> due;
  for (Watched& call : calls_) {
    if (call.state != State::Watching) continue;
    call.state = State::Cutting;
    due.push_back({call.id, call.client});
  }
  CutAll(lock, due);
}

bool CallDeadlines::Stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

void CallDeadlines::End(std::uint64_t id) {
  std::unique_lock lock(mutex_);
  const auto cutting = [&] {
    return std::any_of(calls_.begin(), calls_.end(),
                       [id](const Watched& call) { return call.id == id && call.state == State::Cutting; });
  };
  // While the call is Cutting, CutAll may be inside client->stop() with the lock released. Waiting
  // until it is back to Watching means no stop can reach the client once the watch has ended.
  changed_.wait(lock, [&] { return !cutting(); });
  std::erase_if(calls_, [id](const Watched& call) { return call.id == id; });
  // This wakes Run so that it sees nothing left to watch and exits.
  if (calls_.empty()) changed_.notify_all();
}

void CallDeadlines::CutAll(std::unique_lock<std::mutex>& lock, const std::vector<Due>& due) {
  if (due.empty()) return;
  lock.unlock();
  for (const Due& call : due) call.client->stop();
  lock.lock();
  // Due calls are not erased but armed again 500 ms later, so a request sent after the stop is
  // still cut. End cannot erase them while they are Cutting.
  const auto again = std::chrono::steady_clock::now() + kRecutPause;
  for (Watched& call : calls_) {
    const bool was_due = std::any_of(due.begin(), due.end(), [&](const Due& d) { return d.id == call.id; });
    if (!was_due) continue;
    call.state = State::Watching;
    call.deadline = again;
  }
  // This wakes any End waiting on these calls, and Run.
  changed_.notify_all();
}

void CallDeadlines::Run() {
  std::unique_lock lock(mutex_);
  while (!ending_ && !calls_.empty()) {
    const auto now = std::chrono::steady_clock::now();
    auto next = std::chrono::steady_clock::time_point::max();
    std::vector<Due> due;
    for (Watched& call : calls_) {
      if (call.state != State::Watching) continue;
      if (call.deadline <= now) {
        call.state = State::Cutting;
        due.push_back({call.id, call.client});
      } else {
        next = std::min(next, call.deadline);
      }
    }
    if (!due.empty()) {
      CutAll(lock, due);
      continue;
    }
    if (next == std::chrono::steady_clock::time_point::max()) {
      // Every call is being cut by Stop; CutAll's notify wakes this wait.
      changed_.wait(lock);
    } else {
      changed_.wait_until(lock, next);
    }
  }
  // This is set under the lock, so the next Begin joins this thread and starts a new one.
  running_ = false;
}

}  // namespace vek::server

/*
 * Runs an httplib server on a loopback port whose GET and POST handler blocks on one mutex and
 * condition variable until the gate opens or a permit is granted. Each arrival is appended to
 * arrivals_ and counted overall and under every counted text its path or body holds; the held
 * counts drop as the request leaves. ReleaseOne and the handlers pass a single request through
 * permits_ and released_.
 */
#include "support/GatedBackend.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/BindOnLoopback.h"
#include "support/WaitFor.h"

namespace vek::test {

namespace {
// Generous for a loaded machine: a held request wakes within milliseconds.
constexpr std::chrono::seconds kReleaseWait{30};
}  // namespace

GatedBackend::GatedBackend(std::string get_answer, std::string post_answer)
    : get_answer_(std::move(get_answer)),
      post_answer_(std::move(post_answer)),
      server_(std::make_unique<httplib::Server>()) {
  // Each held request occupies a pool thread for as long as it waits, so the pool must be larger
  // than the number held at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kGatedBackendThreads); };
  const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
    std::vector<Tally*> tallies{&all_};
    std::unique_lock lock(mutex_);
    for (auto& [text, tally] : counted_) {
      if (request.path.find(text) != std::string::npos || request.body.find(text) != std::string::npos)
        tallies.push_back(&tally);
    }
    for (Tally* tally : tallies) Enter(*tally);
    arrivals_.push_back(request.path);
    opened_.wait(lock, [this] { return open_ || permits_ > 0; });
    // Once open, no permit is spent and nothing is added to released_, so ReleaseOne only sees
    // requests let through while closed.
    if (!open_) {
      --permits_;
      released_.push_back(request.path);
      released_changed_.notify_all();
    }
    for (Tally* tally : tallies) --tally->held;
    response.set_content(request.method == "GET" ? get_answer_ : post_answer_, "application/json");
  };
  server_->Get(".*", answer);
  server_->Post(".*", answer);
  port_ = BindOnLoopback(*server_, "GatedBackend");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // A stop before the loop runs would be lost.
  if (!WaitFor([this] { return server_->is_running(); }))
    throw std::runtime_error("GatedBackend did not start");
}

GatedBackend::~GatedBackend() {
  Open();
  server_->stop();
  thread_.join();
}

void GatedBackend::Enter(Tally& tally) {
  ++tally.held;
  tally.most = std::max(tally.most, tally.held);
}

void GatedBackend::Count(const std::string& text) {
  std::lock_guard lock(mutex_);
  counted_.try_emplace(text);
}

std::size_t GatedBackend::Held() const {
  std::lock_guard lock(mutex_);
  return all_.held;
}

std::size_t GatedBackend::Held(const std::string& text) const {
  std::lock_guard lock(mutex_);
  const auto it = counted_.find(text);
  return it == counted_.end() ? 0 : it->second.held;
}

std::size_t GatedBackend::MostHeld() const {
  std::lock_guard lock(mutex_);
  return all_.most;
}

std::size_t GatedBackend::MostHeld(const std::string& text) const {
  std::lock_guard lock(mutex_);
  const auto it = counted_.find(text);
  return it == counted_.end() ? 0 : it->second.most;
}

void GatedBackend::Open() {
  std::lock_guard lock(mutex_);
  open_ = true;
  opened_.notify_all();
}

std::string GatedBackend::ReleaseOne() {
  std::unique_lock lock(mutex_);
  const std::size_t before = released_.size();
  ++permits_;
  opened_.notify_all();
  // Waits for released_ to grow past its old size: with before at 2, the request that takes the
  // permit appends its path as entry 2, which is returned. On time-out the unused permit is taken
  // back.
  if (!released_changed_.wait_for(lock, kReleaseWait, [&] { return released_.size() > before; })) {
    --permits_;
    return {};
  }
  return released_[before];
}

std::vector<std::string> GatedBackend::Arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

}  // namespace vek::test

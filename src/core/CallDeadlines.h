#pragma once
// Cuts the HTTP calls that outlive their deadline. The HTTP library bounds each read and each
// write, not a whole call, so a backend that sends a byte now and then would hold a call for as
// long as it kept dripping. One thread sleeps until the earliest deadline and shuts that call's
// socket down; the call then fails at once, whatever the backend does.
//
// Deadlines run on the steady clock, not the server's injectable one: they bound real time spent
// on a real socket, and a test that moves the server's clock must not cut a call it holds.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace httplib {
class Client;
}  // namespace httplib

namespace vek::server {

class CallDeadlines {
 public:
  // One call, watched while this lives. Empty when the watcher had stopped: the call must not be made.
  class Watch {
   public:
    Watch() = default;
    Watch(Watch&& other) noexcept;
    // Ends the watch held so far, as the destructor does.
    Watch& operator=(Watch&& other) noexcept;
    // Once this returns, the call's client is no longer cut, so it may serve the next call.
    ~Watch();
    explicit operator bool() const { return owner_ != nullptr; }

   private:
    friend class CallDeadlines;
    Watch(CallDeadlines& owner, std::uint64_t id) : owner_(&owner), id_(id) {}
    CallDeadlines* owner_ = nullptr;
    std::uint64_t id_ = 0;
  };

  CallDeadlines() = default;
  // Ends the thread; every watch must have ended before.
  ~CallDeadlines();
  CallDeadlines(const CallDeadlines&) = delete;
  CallDeadlines& operator=(const CallDeadlines&) = delete;

  // Watches the call the client makes next: once limit has passed from now, its socket is shut
  // down. The thread runs only while a call is watched, so an idle helper holds none and none
  // outlives the server's stop.
  [[nodiscard]] Watch Begin(httplib::Client& client, std::chrono::steady_clock::duration limit);
  // Cuts every call watched now and refuses every later one. From any thread, more than once.
  void Stop();
  // Whether Stop was called.
  bool Stopped() const;

 private:
  // A call cut before its request had begun sends it after all; it is cut again this soon after.
  static constexpr std::chrono::milliseconds kRecutPause{500};

  enum class State { Watching, Cutting };
  struct Watched {
    std::uint64_t id;
    httplib::Client* client;
    std::chrono::steady_clock::time_point deadline;
    State state;
  };
  struct Due {
    std::uint64_t id;
    httplib::Client* client;
  };

  void Run();
  void End(std::uint64_t id);
  // Shuts the clients down with the lock released (a call still connecting holds its client's own
  // lock until its connect time-out), then watches them again for a later cut. Called and returns
  // with lock held.
  void CutAll(std::unique_lock<std::mutex>& lock, const std::vector<Due>& due);

  // Guards everything below; End waits on changed_ for a cut in progress to end.
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Watched> calls_;
  std::uint64_t next_id_ = 0;
  bool stopped_ = false;
  bool ending_ = false;
  // Whether thread_ still runs Run; once it has left, the next watch joins it and starts another.
  bool running_ = false;
  std::thread thread_;
};

}  // namespace vek::server

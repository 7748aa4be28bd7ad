#pragma once
// An outside HTTP service played inside the test that holds every request until the test opens
// its gate, with threads enough to hold far more requests at once than the server may send: it
// shows how many requests the server has waiting on one backend side by side, overall and for the
// requests that name a given text (a player's name prefix), and the most it ever had. It may also
// let the held requests through one at a time, and tells the order in which requests came.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}  // namespace httplib

namespace vek::test {

// Requests the backend can hold at once: well above anything the server sends side by side.
inline constexpr std::size_t kGatedBackendThreads = 192;

class GatedBackend {
 public:
  // GETs are answered with get_answer, POSTs with post_answer (both 200, application/json).
  GatedBackend(std::string get_answer, std::string post_answer);
  // Opens the gate and stops the server.
  ~GatedBackend();
  GatedBackend(const GatedBackend&) = delete;
  GatedBackend& operator=(const GatedBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  // From now on the requests whose path or body holds this text are also counted on their own.
  void Count(const std::string& text);
  // Requests being held now, and the most held at once so far; overall or of one counted text.
  std::size_t Held() const;
  std::size_t Held(const std::string& text) const;
  std::size_t MostHeld() const;
  std::size_t MostHeld(const std::string& text) const;
  // Answers the requests held and every later one at once.
  void Open();
  // Answers one held request, whichever, and returns its path once it has been let through; empty
  // when none was held to take it within the time-out.
  std::string ReleaseOne();
  // The paths of every request so far, in the order they came.
  std::vector<std::string> Arrivals() const;

 private:
  struct Tally {
    std::size_t held = 0;
    std::size_t most = 0;
  };
  static void Enter(Tally& tally);

  const std::string get_answer_;
  const std::string post_answer_;
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards the tallies, open_, the permits and both lists; held requests wait on opened_, and
  // ReleaseOne on released_changed_.
  mutable std::mutex mutex_;
  std::condition_variable opened_;
  std::condition_variable released_changed_;
  Tally all_;
  std::map<std::string, Tally> counted_;
  bool open_ = false;
  std::size_t permits_ = 0;
  std::vector<std::string> arrivals_;
  std::vector<std::string> released_;
};

}  // namespace vek::test

#pragma once
// Slow web clients as an attacker runs them: from each of several loopback addresses, so many
// connections that send a request head one header line at a time, never finishing it, and that
// connect again as soon as the server cuts them.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace vek::test {

class TricklingCrowd {
 public:
  // Between two header lines of one connection.
  static constexpr std::chrono::milliseconds kLinePause{2500};

  TricklingCrowd(std::uint16_t port, std::vector<std::string> addresses, std::size_t per_address);
  // Stops and closes every connection.
  ~TricklingCrowd();
  TricklingCrowd(const TricklingCrowd&) = delete;
  TricklingCrowd& operator=(const TricklingCrowd&) = delete;

  // Connections opened so far, those opened again after a cut included.
  std::size_t Opened() const { return opened_; }
  // Connections the server has cut so far.
  std::size_t Cut() const { return cut_; }

 private:
  struct Slot {
    std::string from;
    int fd = -1;
    std::chrono::steady_clock::time_point next_line{};
  };

  void Run();
  void Open(Slot& slot);

  const std::uint16_t port_;
  std::vector<Slot> slots_;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> opened_{0};
  std::atomic<std::size_t> cut_{0};
  std::thread thread_;
};

}  // namespace vek::test

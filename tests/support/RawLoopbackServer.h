#pragma once
// A listening socket on a loopback address, 127.0.0.1 or ::1, whose every connection is served on a
// thread of its own: the ground under the backends that answer with raw bytes. Ending, it wakes the
// accept and every send or receive still waiting and waits for the threads; its owner declares it
// last, so that it ends before anything the serving uses.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vek::test {

class RawLoopbackServer {
 public:
  using Serve = std::function<void(int connection)>;

  // Throws when it cannot listen on host.
  RawLoopbackServer(const std::string& host, Serve serve);
  ~RawLoopbackServer();
  RawLoopbackServer(const RawLoopbackServer&) = delete;
  RawLoopbackServer& operator=(const RawLoopbackServer&) = delete;

  std::uint16_t Port() const { return port_; }
  // Connections taken so far.
  std::size_t Connections() const;
  // Whether it is ending: a connection cut from now on was cut at this end.
  bool Ending() const;

 private:
  void Accept();

  const Serve serve_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  mutable std::mutex mutex_;
  std::vector<int> connections_;
  std::vector<std::thread> servers_;
  bool ending_ = false;
  std::thread acceptor_;
};

// A listening socket on the loopback address, its port in port; -1 when there is none.
int ListenOnLoopback(const std::string& host, std::uint16_t& port);

// Sends all of text; false when the client has gone.
bool SendAll(int connection, const std::string& text);

}  // namespace vek::test

#pragma once
// A listening socket on 127.0.0.1 whose accept queue is already full, so the system drops any
// further connect attempt and the connecting side waits on its own time-out: a service that
// accepts no connection.
#include <cstdint>

namespace vek::test {

class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  std::uint16_t port() const { return port_; }
  // A connect still waiting is refused at its next attempt.
  void Close();

 private:
  int listener_ = -1;
  int filler_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace vek::test

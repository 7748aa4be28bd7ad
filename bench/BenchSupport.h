#pragma once
// Small helpers the loopback benchmarks share: the open-file limit, plain client sockets, and
// the server's CPU time as the process's CPU time minus what the benchmark's own thread spent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <thread>

namespace vek::bench {

inline void RaiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// A blocking TCP socket connected to 127.0.0.1:port, or -errno.
inline int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(port);
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
    const int error = errno;
    if (fd >= 0) close(fd);
    return -error;
  }
  return fd;
}

// Spins (yielding) until predicate() holds, so that the client answers at once; false when it does
// not hold within the guard, which only a server that stopped serving reaches.
template <class Predicate>
bool SpinUntil(Predicate&& predicate, std::chrono::seconds guard = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + guard;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

inline double CpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// CPU time of every thread but the calling one (the benchmark's client) since construction.
// The in-process server's threads are the only others that run while it is measured.
class ServerCpuClock {
 public:
  ServerCpuClock()
      : process_start_(CpuSeconds(CLOCK_PROCESS_CPUTIME_ID)),
        client_start_(CpuSeconds(CLOCK_THREAD_CPUTIME_ID)) {}

  double Seconds() const {
    const double process = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process_start_;
    const double client = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - client_start_;
    return process - client;
  }

 private:
  double process_start_;
  double client_start_;
};

}  // namespace vek::bench

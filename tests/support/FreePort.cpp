#include "support/FreePort.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

namespace vek::test {
namespace {

// Below Linux's default ephemeral range (32768-60999).
constexpr int kLowest = 20000;
constexpr int kHighest = 32000;

bool Binds(int type, std::uint16_t port) {
  const int probe = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
  if (probe < 0) return false;
  sockaddr_in any{};
  any.sin_family = AF_INET;
  any.sin_addr.s_addr = htonl(INADDR_ANY);
  any.sin_port = htons(port);
  const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
  ::close(probe);
  return bound;
}

// Held until the program ends, when the system lets the lock go (a crashed test's too); a second
// lock on the same file fails even within this program, so no port is handed out twice.
bool Reserve(std::uint16_t port) {
  const auto folder = std::filesystem::temp_directory_path() / "vek-test-ports";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  const auto file = folder / std::to_string(port);
  const int lock = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock < 0) return false;
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    return false;
  }
  return true;
}

}  // namespace

std::uint16_t ReservedPort() {
  std::random_device random;
  std::uniform_int_distribution<int> pick(kLowest, kHighest);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const auto port = static_cast<std::uint16_t>(pick(random));
    if (Reserve(port) && Binds(SOCK_STREAM, port) && Binds(SOCK_DGRAM, port)) return port;
  }
  throw std::runtime_error("no free port to reserve");
}

}  // namespace vek::test

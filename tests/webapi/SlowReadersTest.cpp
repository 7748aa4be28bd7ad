// Clients that ask for a resource and never read the answer, as an attacker's crowd does to make
// the server hold what it sends: however many they are, their answers share the one copy of the
// file the server keeps, so what they hold does not grow with them.
#include <gtest/gtest.h>

#include <malloc.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "RawConnection.h"
#include "core/CoreServerConfig.h"
#include "core/Sha256Hex.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "support/WholeServer.h"
#include "webapi/WebApiLimits.h"
#include "webapi/WebApiServer.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEK_TEST_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VEK_TEST_UNDER_ASAN 1
#endif
#ifdef VEK_TEST_UNDER_ASAN
#include <sanitizer/allocator_interface.h>
#endif

namespace vek::test {
namespace {
namespace slow_readers_test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// More than the kernel's buffers of one connection take in, so every answer's rest waits in the
// server for as long as its client does not read.
constexpr std::size_t kResourceBytes = 8 * 1024 * 1024;

// Bytes the process holds on its heap now.
std::size_t HeapBytesHeld() {
#ifdef VEK_TEST_UNDER_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  const struct mallinfo2 info = ::mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

TEST(SlowReadersTest, AnswersOfOneResourceShareItsOneCopy) {
  TempFolder folder;
  std::string contents(kResourceBytes, '\0');
  for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7919 % 251);
  fs::create_directories(folder.path() / "resources" / "misc");
  std::ofstream(folder.path() / "resources" / "misc" / "big.bin", std::ios::binary) << contents;
  server::CoreServerConfig config = WholeServerConfig(folder.path());
  config.auth.enabled = false;
  WholeServerOptions options;
  options.web_api_port = 0;
  WholeServer server(folder.path(), config, "the web API server", std::move(options));
  const std::uint16_t port = server.Services().web_api->Port();
  const std::string request =
      "GET /vek/api/v1/resources/" + Sha256Hex(contents) + " HTTP/1.1\r\nHost: vek\r\n\r\n";
  contents.clear();
  contents.shrink_to_fit();

  const std::size_t before = HeapBytesHeld();
  std::vector<std::unique_ptr<RawConnection>> readers;
  for (std::size_t i = 0; i < server::kMaxConnectionsPerAddress; ++i) {
    readers.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
    ASSERT_TRUE(readers.back()->Send(request + request));
  }
  // Once every answer has begun to arrive, each is held by the server until its client reads it.
  ASSERT_TRUE(WaitFor(
      [&] {
        for (const auto& reader : readers) {
          if (!reader->Answered()) return false;
        }
        return true;
      },
      60s));
  const std::size_t now = HeapBytesHeld();
  const std::size_t held = now > before ? now - before : 0;
  EXPECT_LT(held, kResourceBytes) << readers.size() << " answers in flight hold " << held << " bytes";
}

}  // namespace slow_readers_test
}  // namespace
}  // namespace vek::test

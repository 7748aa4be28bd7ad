#pragma once
// A test client of the in-process server that has said Hello (and so knows its connection id),
// and the sentinel packet that shows a client has been sent nothing else in between.
#include <cstdint>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "core/CoreTestPackets.h"
#include "testclient/TestClient.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::test {

struct SignInOptions {
  bool has_role = false;
  std::string fe_name;
  bool show_fe_name = false;
  lm::Vec4 color{1, 1, 1, 1};
  bool in_lobby = false;
};

class LoopbackClient {
 public:
  // Exempt clients are never timed out, however long a test keeps them silent.
  explicit LoopbackClient(bool exempt = true);

  void SignIn(const std::string& name, const SignInOptions& options = {});
  // The server's side of this connection; null once it is gone.
  std::shared_ptr<rivo::DualConnection> ServerSide() const;

  testclient::TestClient tcp;
  std::uint32_t id = 0;
};

// Tests against the in-process server start once the clients of earlier tests are gone, so that
// their departures reach nobody of this test.
class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override;
};

// Queues a sentinel packet on every listed connection.
void BroadcastSentinel();
// The next packet the client receives is the sentinel.
void ExpectSentinel(testclient::TestClient& client);

}  // namespace vek::test

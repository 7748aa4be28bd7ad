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
  std::string fe_name{};
  bool show_fe_name = false;
  lm::Vec4 color{1, 1, 1, 1};
  bool in_lobby = false;
};

class InProcessServer;

class LoopbackClient {
 public:
  // Exempt clients are never timed out, however long a test keeps them silent.
  explicit LoopbackClient(InProcessServer& server, bool exempt = true);

  void SignIn(const std::string& name, const SignInOptions& options = {});
  // The server's side of this connection; null once it is gone.
  std::shared_ptr<rivo::DualConnection> ServerSide() const;

  testclient::TestClient tcp;
  std::uint32_t id = 0;
};

// Each test against an in-process server has a server of its own, built for it and taken down
// after it.
class InProcessTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  InProcessServer& Server() { return *server_; }

 private:
  std::unique_ptr<InProcessServer> server_;
};

// Queues a sentinel packet on every listed connection.
void BroadcastSentinel(InProcessServer& server);
// The next packet the client receives is the sentinel.
void ExpectSentinel(testclient::TestClient& client);

}  // namespace vek::test

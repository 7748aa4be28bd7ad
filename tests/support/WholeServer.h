#pragma once
// A whole CoreServer inside the test program: its configuration written into the given folder,
// its log kept there, on a port the system picks and without the versioning check. It serves
// from a thread of its own until it is destroyed.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "core/CoreServerConfig.h"
#include "server/ServerServices.h"
#include "testclient/TestClient.h"

namespace vek::server {
class CoreServer;
}  // namespace vek::server

namespace vek::test {

class WholeServer {
 public:
  // Throws, naming what, when the server does not open its game port in time.
  WholeServer(std::filesystem::path folder, const server::CoreServerConfig& config, std::string_view what);
  ~WholeServer();
  WholeServer(const WholeServer&) = delete;
  WholeServer& operator=(const WholeServer&) = delete;

  std::uint16_t Port() const { return port_; }
  const server::ServerServices& Services() const;
  std::unique_ptr<testclient::TestClient> Connect() const;

  // The log file as it is now; whether a line with this text comes within the time-out.
  std::string Log() const;
  bool WaitForLogLine(const std::string& text) const;

 private:
  std::filesystem::path folder_;
  std::shared_ptr<server::CoreServer> server_;
  std::thread loop_;
  std::uint16_t port_ = 0;
};

}  // namespace vek::test

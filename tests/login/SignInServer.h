#pragma once
// A whole server inside the test program, for the sign-in: its folder is also the working
// directory while it lives (the administrators file is read from there), it runs without the
// packet time-out, with the whole server's roles and telemetry stubs, and the accounts checked by
// its remote authentication stub.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CoreServerConfig.h"
#include "login/gpauth/AuthTypes.h"
#include "server/ServerServices.h"
#include "support/AccountsBackend.h"
#include "support/HttpBackend.h"
#include "support/TempFolder.h"
#include "support/WholeServer.h"
#include "support/WorkingDirectory.h"
#include "testclient/TestClient.h"

namespace vek::test {

// One row of the identity table.
struct RelationshipRow {
  std::string name;
  std::string ip;
  std::string hwid;
  friend bool operator==(const RelationshipRow&, const RelationshipRow&) = default;
};

// The role every roles request is answered with, unless a test answers otherwise.
inline constexpr const char* kVipRole =
    R"({"definition":{"role":"Supporter","fe_name":"VIP","show_fe_name":true,"color":[0.25,0.5,0.75,1]}})";

// The hardware-id text of the test client's default hardware id (16 bytes 0x42).
inline const std::string kDefaultHwidText = "42424242424242424242424242424242";

// The k-th address of a crowd (from 0): 127.0.1.1, 127.0.1.2, ..., never 127.0.99.x.
inline std::string CrowdAddress(int k) {
  return "127.0." + std::to_string(1 + k / 250) + "." + std::to_string(1 + k % 250);
}

class SignInServer {
 public:
  // prepare runs in the server's folder before the server starts: it may edit the configuration
  // and lay out files (accounts, the administrators file, rule files).
  using Prepare = std::function<void(server::CoreServerConfig&, SignInServer&)>;
  explicit SignInServer(const Prepare& prepare = {});
  SignInServer(const SignInServer&) = delete;
  SignInServer& operator=(const SignInServer&) = delete;

  std::unique_ptr<testclient::TestClient> Connect() const;
  std::uint16_t Port() const;
  // A client with its own options (another loopback address, a longer time-out).
  std::unique_ptr<testclient::TestClient> Connect(const testclient::ClientOptions& options) const;
  const std::filesystem::path& Folder() const { return server_.Folder(); }
  const server::ServerServices& Services() const;
  HttpBackend& Roles() { return server_.Roles(); }
  HttpBackend& Telemetry() { return server_.Telemetry(); }
  AccountsBackend& Accounts() { return server_.CheckingAccounts(); }

  // An account the authentication backend knows.
  void CreateAccount(const std::string& name, const std::string& password, gpauth::AuthAccessLevelType level);
  // The credentials the authentication backend has checked so far.
  std::size_t AccountChecks() const;
  void WriteFile(const std::string& name, const std::string& text) const;

  // Sign-ins waiting for a backend-wait place.
  std::size_t QueuedSignIns() const;

  // The log file as it is now; whether a line with this text comes within the time-out.
  std::string Log() const;
  bool WaitForLogLine(const std::string& text) const;
  std::vector<RelationshipRow> Relationships() const;

 private:
  WholeServerOptions Options(const Prepare& prepare);

  // The server's handler table, set while the server is built: before server_, so that its
  // initializer runs first.
  const rivo::HandlerSystem* handlers_ = nullptr;
  WholeServer server_;
};

}  // namespace vek::test

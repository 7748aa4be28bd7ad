#pragma once
// The real server binary with its online career on, in a folder of its own, its backends (accounts,
// roles, telemetry, career) played on 127.0.0.1 inside the test: for the tests that stop it by a
// signal and look at what the stop leaves behind.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/FakeCareerBackend.h"
#include "support/HttpBackend.h"
#include "support/ServerProcess.h"
#include "testclient/TestClient.h"
#include "wire/packets/ui.h"

namespace vek::startup_test {

// Alice's and Bob's career cash when the server starts.
inline constexpr std::uint32_t kCash = 100000;
// The line the server writes at the first stop signal.
inline const std::string kSignalLine = "shutting down (a second signal ends the server at once)";

// A career server whose players "alice" and "bob" have kCash each and have seen their welcome; its
// configuration file is written compact, so that the server's own writing of it shows.
class CareerProcess {
 public:
  // Lays out the folder and the configuration before the start: the document as the server reads it.
  using Prepare = std::function<void(nlohmann::json& document, const fs::path& folder)>;

  explicit CareerProcess(const Prepare& prepare = {});
  ~CareerProcess();
  CareerProcess(const CareerProcess&) = delete;
  CareerProcess& operator=(const CareerProcess&) = delete;

  test::FakeCareerBackend& Career() { return career_; }
  test::HttpBackend& Roles() { return roles_; }
  test::HttpBackend& Accounts() { return accounts_; }
  ServerProcess& Process() { return *process_; }
  std::string Log() const;
  bool WaitForLog(const std::string& text);
  // Written back by the server: its own indented form, not the compact one written here.
  bool ConfigWrittenBack() const;

  // From another loopback address, so that two players are not taken for one person.
  std::unique_ptr<testclient::TestClient> Connect(const std::string& address = "127.0.0.1");

 private:
  TempFolder root_;
  fs::path run_;
  std::uint16_t port_;
  test::FakeCareerBackend career_;
  test::HttpBackend accounts_;
  test::HttpBackend roles_;
  test::HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

// The next message dialog with that title; earlier ones are passed over.
packets::ui::BaseDialogInfo AwaitDialog(testclient::TestClient& client, const std::string& title);

}  // namespace vek::startup_test

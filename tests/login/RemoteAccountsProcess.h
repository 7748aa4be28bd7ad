#pragma once
// The real server binary signing players in at a remote account service played inside the test on
// 127.0.0.1, for what the service's answers, however broken, do to the server as a whole.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "support/HttpBackend.h"
#include "support/ServerProcess.h"

namespace vek::startup_test {

// What a player reads when the account service could not check the credentials.
inline constexpr const char* kServiceUnavailableRefusal =
    "Authentication failure: the account service is unavailable; please try again in a moment";
// An answer that lets any player in.
inline const std::string kWelcomeAnswer =
    R"({"status":200,"message":"Welcome","auth_status":"Success","access_level":"Regular","account_id":7})";

// Backends of the test's own, played elsewhere, in place of the ones the process plays.
struct OtherBackends {
  std::optional<std::uint16_t> accounts_port;
  std::optional<std::uint16_t> roles_port;
};

class RemoteAccountsProcess {
 public:
  // The configuration names the service by this host (its own 127.0.0.1 unless a test gives
  // another) and its port; the server is started as launch says.
  explicit RemoteAccountsProcess(const std::string& host = "127.0.0.1", const OtherBackends& others = {},
                                 const Launch& launch = {});
  ~RemoteAccountsProcess();
  RemoteAccountsProcess(const RemoteAccountsProcess&) = delete;
  RemoteAccountsProcess& operator=(const RemoteAccountsProcess&) = delete;

  test::HttpBackend& Accounts() { return accounts_; }
  std::uint16_t AccountsPort() const;
  // The service's address as the log names it.
  std::string AccountsAddress() const;
  std::string Log() const;
  bool WaitForLog(const std::string& text);
  bool Running() { return process_->Running(); }
  pid_t Pid() const { return process_->Pid(); }
  ServerProcess& Process() { return *process_; }

  // Signs in from the address: the refusal the player reads, "let in" (the player then leaves, and
  // the server has seen it leave, so that the name is free for the next sign-in), or what ended the
  // sign-in without an answer.
  std::string SignIn(const std::string& name, const std::string& password, const std::string& address);
  // Asks the web API's account check from the address: the status and body of its answer, or
  // what ended it without one.
  std::string CheckAuth(const std::string& name, const std::string& password, const std::string& address);

 private:
  // Whether the web API lists the player as online; true too when it does not answer.
  bool ListsPlayer(const std::string& name) const;

  TempFolder root_;
  fs::path run_;
  std::uint16_t port_ = 0;
  std::uint16_t web_api_port_ = 0;
  test::HttpBackend accounts_;
  test::HttpBackend roles_;
  test::HttpBackend telemetry_;
  std::unique_ptr<ServerProcess> process_;  // last: ends before the backends it calls
};

}  // namespace vek::startup_test

#pragma once
// The remote authentication service played inside the test: a cpp-httplib server on 127.0.0.1
// that checks the accounts it was given and answers with the local accounts' texts. Stands in for
// the local account database until the account tool lands.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "login/gpauth/AuthTypes.h"

namespace httplib {
class Server;
}  // namespace httplib

namespace vek::test {

class AccountsBackend {
 public:
  AccountsBackend();
  ~AccountsBackend();
  AccountsBackend(const AccountsBackend&) = delete;
  AccountsBackend& operator=(const AccountsBackend&) = delete;

  std::uint16_t Port() const { return port_; }
  // Names compare with letter case folded, as local accounts do.
  void Add(const std::string& name, const std::string& password, gpauth::AuthAccessLevelType level);
  // The credentials checked so far.
  std::size_t Checks() const;
  // From now on a request for a name starting with the prefix is held without an answer until the
  // backend goes or ReleaseStalled; Stalled counts the requests being held.
  void StallNamesStartingWith(std::string prefix);
  // Held requests are answered with 503, and no further one is held.
  void ReleaseStalled();
  std::size_t Stalled() const;

 private:
  std::unique_ptr<httplib::Server> server_;
  std::uint16_t port_ = 0;
  std::thread thread_;
  // Guards accounts_, checks_, the stall and stopping_; held requests wait on released_.
  mutable std::mutex mutex_;
  std::condition_variable released_;
  std::size_t checks_ = 0;
  std::map<std::string, std::pair<std::string, gpauth::AuthAccessLevelType>> accounts_;
  std::string stall_prefix_;
  std::size_t stalled_ = 0;
  bool stopping_ = false;
};

}  // namespace vek::test

/*
 * Plays the remote authentication endpoint inside the test: a cpp-httplib server bound to a
 * loopback port answers each posted credential with JSON built from the accounts the test added,
 * looked up under a letter-case-folded name. Everything the handler reads or changes (accounts,
 * the check count, the stall prefix and stopping_) sits under one mutex, and a held request waits
 * on released_ until ReleaseStalled sets stopping_. The constructor registers the handler before
 * binding, listens on its own thread and returns only once the server runs. The destructor
 * releases held requests first, then stops the server and joins its thread.
 */
#include "support/AccountsBackend.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "support/BindOnLoopback.h"
#include "support/GatedBackend.h"
#include "support/WaitFor.h"

namespace vek::test {

namespace {

// Lower-cases each byte through unsigned char, so "Alice" and "ALICE" give one key; Add and the
// lookup both fold this way.
std::string Folded(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
  return name;
}

// The level's enum value indexes the table, giving the text the answer carries as access_level.
const char* LevelName(gpauth::AuthAccessLevelType level) {
  static const char* const kNames[] = {"Regular", "Moderator", "Administrator", "God"};
  return kNames[static_cast<int>(level)];
}

}  // namespace

AccountsBackend::AccountsBackend() : server_(std::make_unique<httplib::Server>()) {
  // The library's own pool has a thread or eight: a burst of sign-ins then waits behind idle
  // kept-alive connections until the server's call deadline cuts it, failing by the machine's pace.
  server_->new_task_queue = [] { return new httplib::ThreadPool(kGatedBackendThreads); };
  server_->Post("/api/gpauth/v1/auth/authenticate",
                [this](const httplib::Request& request, httplib::Response& response) {
                  const auto body = nlohmann::json::parse(request.body);
                  // The answer starts in its failure shape with status 200; only a match below
                  // replaces account_id and access_level.
                  nlohmann::json answer{{"status", 200}, {"account_id", -1}, {"access_level", "Invalid"}};
                  std::unique_lock lock(mutex_);
                  const std::string name = body.at("Username").get<std::string>();
                  // Counted before any stall, so a held request already shows in Checks.
                  ++checks_;
                  // rfind at position 0 is a prefix test: with prefix "slow", "slowpoke" is held
                  // and "aslow" is not. An empty prefix holds nothing, and once stopping_ is set
                  // no request is held again.
                  if (!stopping_ && !stall_prefix_.empty() && name.rfind(stall_prefix_, 0) == 0) {
                    ++stalled_;
                    // The wait gives up the mutex, so Add, Checks and Stalled keep working while
                    // requests are held.
                    released_.wait(lock, [this] { return stopping_; });
                    --stalled_;
                    response.status = 503;
                    return;
                  }
                  // Only the name is folded; the password below must match exactly.
                  const auto account = accounts_.find(Folded(name));
                  if (account == accounts_.end()) {
                    answer.update({{"auth_status", "InvalidUsername"}, {"message", "Account not found"}});
                  } else if (account->second.first != body.at("Password").get<std::string>()) {
                    answer.update({{"auth_status", "InvalidPassword"}, {"message", "Invalid password"}});
                  } else {
                    answer.update({{"auth_status", "Success"},
                                   {"message", "Succesfully authorized!"},
                                   {"account_id", 1},
                                   {"access_level", LevelName(account->second.second)}});
                  }
                  response.set_content(answer.dump(), "application/json");
                });
  // Bound before listening starts, so Port is set once the constructor returns.
  port_ = BindOnLoopback(*server_, "AccountsBackend");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  if (!WaitFor([this] { return server_->is_running(); }))
    throw std::runtime_error("AccountsBackend did not start");
}

AccountsBackend::~AccountsBackend() {
  // Held handlers are woken before the server is stopped.
  ReleaseStalled();
  server_->stop();
  thread_.join();
}

std::size_t AccountsBackend::Checks() const {
  std::lock_guard lock(mutex_);
  return checks_;
}

void AccountsBackend::Add(const std::string& name, const std::string& password,
                          gpauth::AuthAccessLevelType level) {
  std::lock_guard lock(mutex_);
  accounts_[Folded(name)] = {password, level};
}

void AccountsBackend::StallNamesStartingWith(std::string prefix) {
  std::lock_guard lock(mutex_);
  stall_prefix_ = std::move(prefix);
}

void AccountsBackend::ReleaseStalled() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  released_.notify_all();
}

std::size_t AccountsBackend::Stalled() const {
  std::lock_guard lock(mutex_);
  return stalled_;
}

}  // namespace vek::test

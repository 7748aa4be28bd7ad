#pragma once
// The sign-ins of one server in progress. Handshakes of different connections run at the same
// time on the worker pool; this is where they agree on names: a name is claimed when the
// handshake checks it against the players online, and the claim becomes the player's SignedPlayer
// in one step under the same lock, so two clients signing in with one name cannot both get in.
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "core/config/AuthConfig.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class PlayerService;

class SignInRegistry {
 public:
  // Warns once when the configuration makes the administrators file useless: without an
  // authentication backend anyone may type any name, so the file grants nothing.
  SignInRegistry(const AuthConfig& auth, const std::shared_ptr<spdlog::logger>& logger);
  SignInRegistry(const SignInRegistry&) = delete;
  SignInRegistry& operator=(const SignInRegistry&) = delete;

  // A name held for one handshake; let go when destroyed unless it became a signed-in player.
  class NameClaim {
   public:
    NameClaim(SignInRegistry& registry, PlayerService& players, std::string key)
        : registry_(&registry), players_(&players), key_(std::move(key)) {}
    NameClaim(const NameClaim&) = delete;
    NameClaim& operator=(const NameClaim&) = delete;
    ~NameClaim();

    // Adds the connection's SignedPlayer (id = connection id) and lets the claim go, as one step.
    void CompleteSignIn(rivo::DualConnection& connection, std::string username, std::int64_t connect_time);

   private:
    SignInRegistry* registry_;
    PlayerService* players_;
    std::string key_;
  };

  // Claims the name, compared with ASCII letters folded; nothing when a signed-in player or
  // another handshake in progress has it.
  std::unique_ptr<NameClaim> ClaimName(PlayerService& players, std::string_view username);

 private:
  // Guards claimed_ and, with it, the adding of SignedPlayer by a claim. Taken before the network
  // service's names and list mutexes (the check reads them), never under them.
  std::mutex mutex_;
  std::set<std::string> claimed_;
};

}  // namespace vek::server

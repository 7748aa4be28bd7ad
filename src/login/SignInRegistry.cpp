/*
 * Keeps the names held by handshakes in progress, so only one handshake at a time holds a name and
 * none takes a name already online. ClaimName checks and inserts under mutex_. The returned
 * NameClaim either erases its key when destroyed, or adds the player and erases the key under that
 * same lock through CompleteSignIn.
 */
#include "login/SignInRegistry.h"

#include <utility>

#include <spdlog/logger.h>

#include "core/AsciiCase.h"
#include "core/PlayerService.h"
#include "login/AdminsFile.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

SignInRegistry::SignInRegistry(const AuthConfig& auth, const std::shared_ptr<spdlog::logger>& logger) {
  if (!auth.enabled) {
    logger->warn(
        "Authentication is disabled, so anyone can sign in under any name: {} grants no admin rights",
        kAdminsFilePath);
  }
}

std::unique_ptr<SignInRegistry::NameClaim> SignInRegistry::ClaimName(PlayerService& players,
                                                                     std::string_view username) {
  // Folded as the player list folds its names, so a claim and a listed player never differ.
  std::string key = AsciiLower(username);
  std::lock_guard lock(mutex_);
  // Both checks and the insert share the lock, so a claim of "Bob" while "bob" is claimed is
  // refused before either player is added.
  if (claimed_.contains(key) || players.FindPlayerByName(username) != nullptr) return nullptr;
  claimed_.insert(key);
  return std::make_unique<NameClaim>(*this, players, std::move(key));
}

SignInRegistry::NameClaim::~NameClaim() {
  if (registry_ == nullptr) return;
  std::lock_guard lock(registry_->mutex_);
  registry_->claimed_.erase(key_);
}

void SignInRegistry::NameClaim::CompleteSignIn(rivo::DualConnection& connection, std::string username,
                                               std::int64_t connect_time) {
  if (registry_ == nullptr) return;
  std::lock_guard lock(registry_->mutex_);
  players_->AddPlayer(connection, std::move(username), connect_time);
  registry_->claimed_.erase(key_);
  // Clearing registry_ makes the destructor and any second CompleteSignIn do nothing.
  registry_ = nullptr;
}

}  // namespace vek::server

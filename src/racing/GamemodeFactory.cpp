/*
 * Keeps named race-mode creators under one mutex; a lookup copies the creator out and calls it
 * only after the lock is released.
 */
#include "racing/GamemodeFactory.h"

#include <utility>

namespace vek::server {

void GamemodeFactory::Register(const std::string& name, Creator creator) {
  std::lock_guard lock(mutex_);
  creators_[name] = std::move(creator);
}

std::unique_ptr<IRaceGamemode> GamemodeFactory::CreateInstance(const std::string& name, GameLobby& lobby,
                                                               std::shared_ptr<spdlog::logger> logger) const {
  Creator creator;
  {
    std::lock_guard lock(mutex_);
    const auto it = creators_.find(name);
    if (it == creators_.end()) return nullptr;
    // Copied, so a concurrent Register that replaces this entry cannot disturb the call below.
    creator = it->second;
  }
  return creator(lobby, std::move(logger));
}

}  // namespace vek::server

#pragma once
// Gamemode names and the creators of their race modes.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/fwd.h>

#include "racing/IRaceGamemode.h"

namespace vek::server {

class GameLobby;

class GamemodeFactory {
 public:
  using Creator = std::function<std::unique_ptr<IRaceGamemode>(GameLobby&, std::shared_ptr<spdlog::logger>)>;

  // A second registration of a name replaces the first.
  void Register(const std::string& name, Creator creator);
  // The name's race mode for the lobby; null for a name that has no creator. What a creator raises
  // passes through.
  std::unique_ptr<IRaceGamemode> CreateInstance(const std::string& name, GameLobby& lobby,
                                                std::shared_ptr<spdlog::logger> logger) const;

 private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, Creator> creators_;
};

}  // namespace vek::server

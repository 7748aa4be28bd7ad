#include "racing/GameLobby.h"

#include <algorithm>

namespace vek::server {

void GameLobby::RemovePlayer(std::uint32_t uid) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(players_.begin(), players_.end(), [uid](const auto& p) { return p->uid == uid; });
  if (it == players_.end()) return;
  const std::shared_ptr<GameLobbyPlayer> member = *it;
  players_.erase(it);
  if (!member->finished) std::erase(racers_, member);
}

}  // namespace vek::server

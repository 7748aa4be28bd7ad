#pragma once
// The services the world's packet handlers use, bound where they are registered.
#include <spdlog/fwd.h>
#include <memory>

#include "core/config/WorldConfig.h"

namespace vek::server {

class AddressLogBudget;
class IPlayerTelemetry;
class NetworkService;
class OnlineCareerService;
class PlayerService;
class RelayBudget;
class ResourceService;
class SpeedtrapManager;
class VerificationService;

struct WorldArea {
  std::shared_ptr<spdlog::logger> logger;
  // As loaded: nothing changes it while the server runs.
  WorldConfig world_config;
  std::shared_ptr<NetworkService> network;
  std::shared_ptr<PlayerService> players;
  std::shared_ptr<IPlayerTelemetry> telemetry;
  std::shared_ptr<VerificationService> verification;
  std::shared_ptr<SpeedtrapManager> speedtraps;
  std::shared_ptr<ResourceService> resources;
  // Always there; whether the career is on is its own to say.
  std::shared_ptr<OnlineCareerService> career;
  // The relay budget a player's spawns and despawns draw on, with its chat.
  std::shared_ptr<RelayBudget> relay;
  // The budget of the lines of a player's requests, which it can repeat at will.
  std::shared_ptr<AddressLogBudget> request_lines;
};

}  // namespace vek::server

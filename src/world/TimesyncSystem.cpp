#include "world/TimesyncSystem.h"

#include <utility>

namespace vek::server {

TimesyncSystem::TimesyncSystem(const LightingConfig& lighting, std::shared_ptr<spdlog::logger> logger,
                               std::shared_ptr<NetworkService> network,
                               std::shared_ptr<CommandService> commands)
    : logger_(std::move(logger)),
      network_(std::move(network)),
      commands_(std::move(commands)),
      config_(lighting) {}

}  // namespace vek::server

#pragma once
// The time of day and the lighting cycle, pushed to every client. The time-cycle packs, the
// commands and the time thread come with the world subsystem; for now it keeps what they use.
#include <memory>
#include <string_view>

#include <spdlog/logger.h>

#include "core/config/LightingConfig.h"

namespace vek::server {

class NetworkService;
class CommandService;

class TimesyncSystem {
 public:
  static constexpr std::string_view component_name = "class vek::server::TimesyncSystem";

  TimesyncSystem(const LightingConfig& lighting, std::shared_ptr<spdlog::logger> logger,
                 std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands);
  TimesyncSystem(const TimesyncSystem&) = delete;
  TimesyncSystem& operator=(const TimesyncSystem&) = delete;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<CommandService> commands_;
  LightingConfig config_;
};

}  // namespace vek::server

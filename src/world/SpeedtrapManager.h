#pragma once
// The speed traps of the world and their record table. The record storage and the built-in
// traps come with the world subsystem; for now it keeps where the records live.
#include <string>
#include <string_view>

#include "core/config/SpeedtrapsConfig.h"

namespace vek::server {

class SpeedtrapManager {
 public:
  static constexpr std::string_view component_name = "class vek::server::SpeedtrapManager";

  explicit SpeedtrapManager(const SpeedtrapsConfig& speedtraps);
  SpeedtrapManager(const SpeedtrapManager&) = delete;
  SpeedtrapManager& operator=(const SpeedtrapManager&) = delete;

 private:
  std::string database_path_;
};

}  // namespace vek::server

#include "world/SpeedtrapManager.h"

namespace vek::server {

SpeedtrapManager::SpeedtrapManager(const SpeedtrapsConfig& speedtraps) : database_path_(speedtraps.dbPath) {}

}  // namespace vek::server

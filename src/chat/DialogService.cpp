#include "chat/DialogService.h"

#include <utility>

namespace vek::server {

DialogService::DialogService(std::shared_ptr<spdlog::logger> logger) : logger_(std::move(logger)) {}

}  // namespace vek::server

#include "chat/ChatService.h"

#include <utility>

namespace vek::server {

ChatService::ChatService(std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands)
    : network_(std::move(network)), commands_(std::move(commands)) {}

}  // namespace vek::server

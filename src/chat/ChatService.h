#pragma once
// Relays chat lines to the clients. The relay and its "msg" command come with the chat subsystem.
#include <memory>
#include <string_view>

namespace vek::server {

class NetworkService;
class CommandService;

class ChatService {
 public:
  static constexpr std::string_view component_name = "class vek::server::ChatService";

  ChatService(std::shared_ptr<NetworkService> network, std::shared_ptr<CommandService> commands);
  ChatService(const ChatService&) = delete;
  ChatService& operator=(const ChatService&) = delete;

 private:
  std::shared_ptr<NetworkService> network_;
  std::shared_ptr<CommandService> commands_;
};

}  // namespace vek::server

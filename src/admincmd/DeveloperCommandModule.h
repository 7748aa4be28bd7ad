#pragma once
// The developers' commands: reloading a player's role, the server resources, the attribute
// fingerprints, the restriction rules and the races while the server runs. Each is reserved to
// administrators. The reloads read files or ask a backend, so they run one after another on the
// module's own thread, never on an I/O thread; the caller's reply comes once the reload is done,
// through the caller's strand.
#include <functional>
#include <memory>
#include <string>

#include <spdlog/fwd.h>

#include "chat/ICommandModule.h"
#include "core/ServiceThread.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class ChatService;
class PlayerService;
class RoleService;
class ResourceService;
class VerificationService;
class LobbyService;

class DeveloperCommandModule final : public ICommandModule {
 public:
  DeveloperCommandModule(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
                         std::shared_ptr<PlayerService> players, std::shared_ptr<RoleService> roles,
                         std::shared_ptr<ResourceService> resources,
                         std::shared_ptr<VerificationService> verification,
                         std::shared_ptr<LobbyService> lobbies);

  const char* GetName() const override { return "Developer Commands"; }
  void Stop() override { reloads_.Stop(); }
  CommandTable Commands() override;

  void HandleReloadRoles(rivo::DualConnection& from, const std::string& username);

 private:
  // A command without arguments that reloads: the request is logged as "requested
  // <reload_name>()", and the caller answered as RunReload answers.
  std::shared_ptr<ChatCommandBase> ReloadRow(std::string name, CommandRights rights, rivo::RunsOn runs_on,
                                             std::string reload_name, std::string done_text,
                                             std::function<void()> reload);
  // Logs the request line, then runs reload on the module's thread and answers the caller with
  // done_text, or, when reload throws, with a line saying the previous data stay.
  void RunReload(rivo::DualConnection& from, std::string log_line, std::string done_text,
                 std::function<void()> reload);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<PlayerService> players_;
  std::shared_ptr<RoleService> roles_;
  std::shared_ptr<ResourceService> resources_;
  std::shared_ptr<VerificationService> verification_;
  std::shared_ptr<LobbyService> lobbies_;
  // Last: stopped first when the module goes, while the services it uses are still held.
  ServiceThread reloads_;
};

}  // namespace vek::server

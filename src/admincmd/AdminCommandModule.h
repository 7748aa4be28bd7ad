#pragma once
// The administrators' commands: moderation (kick, ban, unban, alts, mute, unmute) and acting on
// online players (tp, tpall, components, info, respawn, update-tuning). Every one is reserved to
// administrators.
#include <memory>
#include <set>
#include <string>

#include <spdlog/fwd.h>

#include "chat/ICommandModule.h"
#include "core/IdentitySet.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class AdministratorRights;
class ChatService;
class PlayerService;
class IdentityService;
class IModerationBanStore;
class VerificationService;
class NetworkService;

class AdminCommandModule final : public ICommandModule {
 public:
  AdminCommandModule(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
                     std::shared_ptr<PlayerService> players, std::shared_ptr<IdentityService> identities,
                     std::shared_ptr<IModerationBanStore> bans,
                     std::shared_ptr<VerificationService> verification,
                     std::shared_ptr<NetworkService> network,
                     std::shared_ptr<const AdministratorRights> rights);

  const char* GetName() const override { return "Administrative Commands"; }
  CommandTable Commands() override;

  using Text = std::string;
  void HandleKick(rivo::DualConnection& from, const Text& username, const Text& reason);
  void HandleBan(rivo::DualConnection& from, const Text& target, const Text& reason);
  void HandleUnban(rivo::DualConnection& from, const Text& target);
  void HandleAlts(rivo::DualConnection& from, const Text& target);
  void HandleMute(rivo::DualConnection& from, const Text& target, const Text& reason);
  void HandleUnmute(rivo::DualConnection& from, const Text& target);

  void HandleTeleport(rivo::DualConnection& from, const Text& target, const Text& destination);
  void HandleTeleportAll(rivo::DualConnection& from, const Text& destination);
  void HandleComponents(rivo::DualConnection& from, const Text& player);
  void HandleInfo(rivo::DualConnection& from, const Text& player);
  void HandleRespawn(rivo::DualConnection& from, const Text& target, const Text& vehicle, const Text& mode);
  void HandleUpdateTuning(rivo::DualConnection& from, const Text& target, const Text& property,
                          const Text& mode, const float& value);

 private:
  void TeleportToPlayer(rivo::DualConnection& from, rivo::DualConnection& mover, rivo::DualConnection& goal);
  // The online target's mute list becomes its active mutes, so the change takes effect at once.
  void RefreshMutes(const Text& target);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<PlayerService> players_;
  std::shared_ptr<IdentityService> identities_;
  // The ban service, or what a program running the server in-process puts between it and the
  // commands.
  std::shared_ptr<IModerationBanStore> bans_;
  std::shared_ptr<VerificationService> verification_;
  std::shared_ptr<NetworkService> network_;
  // Who else a /ban leaves out.
  std::shared_ptr<const AdministratorRights> rights_;
};

}  // namespace vek::server

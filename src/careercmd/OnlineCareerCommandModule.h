#pragma once
// The career commands: the item shop, the role changer, payments between players, the blacklist
// progression, and the administrators' awards and level changes. Built only while the online
// career is on. Every backend call runs in the career queue of the player it concerns, never on
// a connection's strand.
#include <memory>
#include <string>

#include <spdlog/fwd.h>

#include "career/CareerMoney.h"
#include "chat/ICommandModule.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class ChatService;
class DialogService;
class IdentityService;
class OnlineCareerService;
class PaymentsInFlight;
class PlayerService;

class OnlineCareerCommandModule final : public ICommandModule {
 public:
  // coin_page is the address behind the shop's coin button; empty leaves the button out.
  // payments lists the payments between players while they are in flight.
  OnlineCareerCommandModule(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<ChatService> chat,
                            std::shared_ptr<DialogService> dialogs,
                            std::shared_ptr<OnlineCareerService> career,
                            std::shared_ptr<PlayerService> players,
                            std::shared_ptr<IdentityService> identities, std::string coin_page,
                            std::shared_ptr<PaymentsInFlight> payments);

  const char* GetName() const override { return "Online Career Commands"; }
  CommandTable Commands() override;

  using Text = std::string;
  void HandleShop(rivo::DualConnection& from);
  void HandleAward(rivo::DualConnection& from, const Text& username, const career::CareerMoney& amount);
  void HandlePay(rivo::DualConnection& from, const Text& username, const career::CareerMoney& amount);
  void HandleSetPlayerBin(rivo::DualConnection& from, const Text& username, const std::uint32_t& bin);
  void HandleBlacklistInfo(rivo::DualConnection& from);
  void HandleRole(rivo::DualConnection& from, const Text& role);

  // Whether the module's commands may run now; tells the caller why not when they may not.
  bool CareerGuard(rivo::DualConnection& from) const;

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<ChatService> chat_;
  std::shared_ptr<DialogService> dialogs_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<PlayerService> players_;
  std::shared_ptr<IdentityService> identities_;
  std::string coin_page_;
  std::shared_ptr<PaymentsInFlight> payments_;
};

// The item shop, as the shop command opens it for the player; coin_page as for the module.
void OpenItemShop(rivo::DualConnection& player, std::shared_ptr<DialogService> dialogs,
                  std::shared_ptr<OnlineCareerService> career, std::shared_ptr<spdlog::logger> logger,
                  std::string coin_page);
// The player's blacklist status in a dialog, as the bl command shows it; read in the player's
// career queue, a failure told in chat.
void ShowBlacklistInfo(rivo::DualConnection& player, OnlineCareerService& career,
                       std::shared_ptr<spdlog::logger> logger, std::shared_ptr<DialogService> dialogs);

}  // namespace vek::server

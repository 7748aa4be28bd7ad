#pragma once
// The online career's part of the sign-in: the profile load and the greeting that follows it. A
// player who never dismissed the greeting sees the "New Player" dialog; a returning one gets the
// blacklist status of the `bl` command.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/fwd.h>

#include "login/ICareerSignInStep.h"
#include "wire/packets/career.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService;
class OnlineCareerService;

// Where the greeting's two link buttons lead; an empty address leaves its button out.
struct WelcomeLinks {
  std::string community;
  std::string supporters;
};

class WelcomeDialog final : public ICareerSignInStep, public std::enable_shared_from_this<WelcomeDialog> {
 public:
  // The shop button opens the item shop as the shop command does, coin_page as for the command; a
  // returning player is shown the blacklist status of the bl command.
  WelcomeDialog(std::shared_ptr<spdlog::logger> logger, std::shared_ptr<OnlineCareerService> career,
                std::shared_ptr<DialogService> dialogs, WelcomeLinks links, std::string coin_page);

  // Tells the client the career is on, exempts the connection from the packet time-out until the
  // profile has been sent (or failed, or the work was dropped) and starts the profile load, which
  // ends in Show.
  void BeginCareerSignIn(rivo::DualConnection& connection, const std::string& username) override;

  // On the connection's strand: sends the profile, then the greeting or the blacklist status.
  void Show(rivo::DualConnection& connection, const std::string& username,
            const packets::career::ProfileDetails& profile, bool greeting_dismissed);

 private:
  // The greeting's closing buttons, on the connection's strand: the shop button opens the shop,
  // both store that the greeting is not to be shown again.
  void Dismiss(rivo::DualConnection& connection, const std::string& username, bool open_shop);

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<OnlineCareerService> career_;
  std::shared_ptr<DialogService> dialogs_;
  WelcomeLinks links_;
  std::string coin_page_;
};

}  // namespace vek::server

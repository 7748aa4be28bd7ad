/*
 * Runs the online career's part of sign-in. BeginCareerSignIn tells the client the career is on
 * and holds a time-out exemption on the connection. It then loads the profile and reads the
 * greeting-skipped key on the career pool, and hands both to the connection's strand. Show sends
 * the profile, then either the blacklist status for a returning player or the greeting with
 * buttons built from the configured links. Dismiss, reached from the greeting's closing buttons,
 * may open the item shop and stores the skip key in the player's career queue.
 */
#include "careercmd/WelcomeDialog.h"

#include <fmt/format.h>
#include <spdlog/logger.h>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "career/OnlineCareerService.h"
#include "career/ProgressionDocument.h"
#include "career/SendProfileDetails.h"
#include "careercmd/OnlineCareerCommandModule.h"
#include "chat/DialogService.h"
#include "login/HeldTimeoutExemption.h"
#include "wire/Packet.h"
#include "wire/rivo/ConnectionContinuation.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;
using packets::career::ProfileDetails;

constexpr std::string_view kWelcomeTitle = "New Player";
// Has two placeholders: the username, then the profile's race_bin.
constexpr std::string_view kWelcomeText =
    "Welcome to Hexwarden Online, {}!\n\n  To play multiplayer races, join them like you would in the original QD Career Mode.\n  To get people to join, consider writing down in the chat the Blacklist member\n  your race is on along with the race's number - this will surely help.\n\n  You are currently on Blacklist #{}. Play multiplayer races to progress through the Blacklist\n  and eventually become the Hexwarden! The more races you win, the faster your progression.\n\n  Feel free to use the /shop command to purchase in-game items, vehicles and chat colors/roles!\n  Hosting VEK is sadly not free for us, and by purchasing items in our shop you're helping us pay for the costs.\n  You can also check out our supporter page using the button below - the benefits include some special vehicles!\n\n  Please read our rules in our community chat by clicking the 'Our Community' button below:\n  not knowing the rules is not an excuse to break them here, so stay on the safe side.\n\nWith that being said, have fun in VEK!";

// What a button of the greeting does; the buttons shown depend on which links are set, so the
// answer is read through this list rather than by a fixed index.
enum class WelcomeButton { Link, Shop, DontShowAgain };

struct WelcomeButtons {
  std::vector<std::string> labels;
  std::vector<WelcomeButton> meanings;

  void Add(std::string label, WelcomeButton meaning) {
    labels.push_back(std::move(label));
    meanings.push_back(meaning);
  }
};

// Buttons are added in the order community, supporters, shop, don't-show-again. With only the
// community link set, the labels are index 0 Link, 1 Shop and 2 DontShowAgain. With neither link
// set, Shop is index 0.
WelcomeButtons ButtonsFor(const WelcomeLinks& links) {
  WelcomeButtons buttons;
  if (!links.community.empty()) {
    buttons.Add(fmt::format("$LINK:[{}]Our Community", links.community), WelcomeButton::Link);
  }
  if (!links.supporters.empty()) {
    buttons.Add(fmt::format("$LINK:[{}]Our Supporter Page", links.supporters), WelcomeButton::Link);
  }
  buttons.Add(" - Close & Go to Item Shop -", WelcomeButton::Shop);
  buttons.Add(" - Don't show again - ", WelcomeButton::DontShowAgain);
  return buttons;
}

}  // namespace

WelcomeDialog::WelcomeDialog(std::shared_ptr<spdlog::logger> logger,
                             std::shared_ptr<OnlineCareerService> career,
                             std::shared_ptr<DialogService> dialogs, WelcomeLinks links,
                             std::string coin_page)
    : logger_(std::move(logger)),
      career_(std::move(career)),
      dialogs_(std::move(dialogs)),
      links_(std::move(links)),
      coin_page_(std::move(coin_page)) {}

void WelcomeDialog::BeginCareerSignIn(rivo::DualConnection& connection, const std::string& username) {
  connection.Send(Packet<packets::career::EnableOnlineCareer>({false}, 0));
  // Shared by both callbacks, and ended on each path that reaches them: the failure branch, or the
  // strand continuation's guard.
  auto exemption = std::make_shared<HeldTimeoutExemption>(connection);
  career_->RequestOnlineProfileDetailsAsync(
      username, [self = shared_from_this(), weak = connection.weak_from_this(), username, exemption,
                 logger = logger_](const ServiceResponse<ProfileDetails>& response) {
        // On a failed profile load nothing is sent and no greeting is shown. Only the exemption is
        // ended.
        if (response.failed) {
          logger->error(
              "[packets::login::HandshakeRequest] RequestOnlineProfileDetailsAsync failed: {} ({})",
              career::ServiceErrorTypeName(response.error.value_or(career::ServiceErrorType::InternalError)),
              response.message.value_or(""));
          exemption->End();
          return;
        }
        // Blocking, so here on the career pool rather than on the connection's strand.
        const bool dismissed =
            !self->career_->Api()
                 .GetPlayerData(username, std::string(career::kWelcomeMessageSkippedDataKey))
                 .failed;
        rivo::ContinueOnStrand(weak, [self, username, profile = *response.data, dismissed, exemption,
                                      logger](rivo::DualConnection& connection) {
          // The destructor ends the exemption whether Show returns or throws, so a caught
          // exception still releases the connection.
          struct EndExemption {
            HeldTimeoutExemption& exemption;
            ~EndExemption() { exemption.End(); }
          } end{*exemption};
          try {
            self->Show(connection, username, profile, dismissed);
          } catch (const std::exception& e) {
            logger->error("[packets::login::HandshakeRequest] ShowWelcomeDialog failed: {}", e.what());
          }
        });
      });
}

void WelcomeDialog::Show(rivo::DualConnection& connection, const std::string& username,
                         const ProfileDetails& profile, bool greeting_dismissed) {
  career::SendProfileDetails(connection, profile);
  if (greeting_dismissed) {
    ShowBlacklistInfo(connection, *career_, logger_, dialogs_);
    return;
  }
  WelcomeButtons buttons = ButtonsFor(links_);
  // fmt::runtime is needed because the text is a string_view constant rather than a literal
  // checked at compile time.
  dialogs_->ShowMessageDialog(connection, kWelcomeTitle,
                              fmt::format(fmt::runtime(kWelcomeText), username, profile.race_bin),
                              std::move(buttons.labels),
                              [self = shared_from_this(), username, meanings = std::move(buttons.meanings)](
                                  rivo::DualConnection& answering, std::uint32_t button) {
                                // Link buttons and out-of-range answers store nothing, so the
                                // greeting can still be closed or dismissed afterwards.
                                if (button >= meanings.size() || meanings[button] == WelcomeButton::Link)
                                  return;
                                self->Dismiss(answering, username, meanings[button] == WelcomeButton::Shop);
                              });
}

void WelcomeDialog::Dismiss(rivo::DualConnection& connection, const std::string& username, bool open_shop) {
  // The shop opens at once on the strand, before the skip key is stored.
  if (open_shop) OpenItemShop(connection, dialogs_, career_, logger_, coin_page_);
  // The write's response is not checked. If it fails, the greeting is shown again at the next
  // sign-in.
  career_->RunTask(username, [username, api = &career_->Api()] {
    api->SetPlayerData(username, std::string(career::kWelcomeMessageSkippedDataKey),
                       std::string(career::kWelcomeMessageSkippedText));
  });
}

}  // namespace vek::server

/*
 * Runs the career part of a sign-in. It asks the career service for the player's profile details,
 * then on the connection's strand sends them and either shows the greeting or, when the player
 * dismissed it before, runs the "bl" command. The greeting's buttons open links or the shop, or
 * record the dismissal through the career service. The connection stays exempt from the packet
 * time-out until the profile request fails or the strand step ends.
 */
#include "login/WelcomeDialog.h"

#include <fmt/format.h>

#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "career/ConnectionContinuation.h"
#include "career/OnlineCareerService.h"
#include "career/ProgressionDocument.h"
#include "career/SendProfileDetails.h"
#include "chat/ChatCommandBase.h"
#include "chat/CommandService.h"
#include "chat/DialogService.h"
#include "core/components/LoggerComponent.h"
#include "login/HeldTimeoutExemption.h"
#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

namespace {

using career::ServiceResponse;
using packets::career::ProfileDetails;

constexpr std::string_view kWelcomeTitle = "New Player";
constexpr std::string_view kWelcomeText =
    "Welcome to Hexwarden Online, {}!\n\n  To play multiplayer races, join them like you would in the "
    "original "
    "QD Career Mode.\n  To get people to join, consider writing down in the chat the Blacklist member\n  "
    "your "
    "race is on along with the race's number - this will surely help.\n\n  You are currently on Blacklist "
    "#{}. "
    "Play multiplayer races to progress through the Blacklist\n  and eventually become the Hexwarden! The "
    "more "
    "races you win, the faster your progression.\n\n  Feel free to use the /shop command to purchase in-game "
    "items, vehicles and chat colors/roles!\n  Hosting VEK is sadly not free for us, and by purchasing items "
    "in "
    "our shop you're helping us pay for the costs.\n  You can also check out our supporter page using the "
    "button below - the benefits include some special vehicles!\n\n  Please read our rules in our community "
    "chat by clicking the 'Our Community' button below:\n  not knowing the rules is not an excuse to break "
    "them "
    "here, so stay on the safe side.\n\nWith that being said, have fun in VEK!";

// Index of the third entry of WelcomeButtons. The indices below it are the two link buttons, and
// the one above it is "Don't show again".
constexpr std::uint32_t kShopButton = 2;

std::vector<std::string> WelcomeButtons() {
  return {fmt::format("$LINK:[{}]Our Community", kCommunityInviteAddress),
          fmt::format("$LINK:[{}]Our Supporter Page", kSupporterPageAddress), " - Close & Go to Item Shop -",
          " - Don't show again - "};
}

// Does nothing when the connection has no CommandService or no command of that name; the command
// runs with empty text.
void RunCommand(rivo::DualConnection& connection, std::string_view name) {
  const auto commands = connection.FindComponent<CommandService>();
  if (!commands) return;
  if (const auto command = commands->FindCommand(name)) command->ExecuteText(connection, "");
}

}  // namespace

void BeginCareerSignIn(rivo::DualConnection& connection, OnlineCareerService& career,
                       const std::string& username) {
  connection.Send(Packet<packets::career::EnableOnlineCareer>({false}, 0));
  // Shared by both callbacks, so one exemption spans the profile request and the strand step; each
  // road out ends it.
  auto exemption = std::make_shared<HeldTimeoutExemption>(connection);
  const auto logger = connection.GetComponent<spdlog::logger>();
  career.RequestOnlineProfileDetailsAsync(
      username, [weak = connection.weak_from_this(), username, exemption, logger,
                 api = &career.Api()](const ServiceResponse<ProfileDetails>& response) {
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
            !api->GetPlayerData(username, std::string(career::kWelcomeMessageSkippedDataKey)).failed;
        career::ContinueOnConnection(weak, [username, profile = *response.data, dismissed, exemption,
                                            logger](rivo::DualConnection& connection) {
          // Ends the exemption when the lambda leaves, whether ShowWelcomeDialog returns or
          // throws.
          struct EndExemption {
            HeldTimeoutExemption& exemption;
            ~EndExemption() { exemption.End(); }
          } end{*exemption};
          try {
            ShowWelcomeDialog(connection, username, profile, dismissed);
          } catch (const std::exception& e) {
            logger->error("[packets::login::HandshakeRequest] ShowWelcomeDialog failed: {}", e.what());
          }
        });
      });
}

void ShowWelcomeDialog(rivo::DualConnection& connection, const std::string& username,
                       const ProfileDetails& profile, bool greeting_dismissed) {
  // Profile details go out before either branch, so a player who dismissed the greeting still gets
  // them.
  career::SendProfileDetails(connection, profile);
  if (greeting_dismissed) {
    RunCommand(connection, "bl");
    return;
  }
  const auto dialogs = connection.FindComponent<DialogService>();
  if (!dialogs) return;
  dialogs->ShowMessageDialog(
      connection, kWelcomeTitle, fmt::format(fmt::runtime(kWelcomeText), username, profile.race_bin),
      WelcomeButtons(), [username](rivo::DualConnection& answering, std::uint32_t button) {
        OnWelcomeDialogButton(answering, username, button);
      });
}

void OnWelcomeDialogButton(rivo::DualConnection& connection, const std::string& username,
                           std::uint32_t button) {
  // Every button from the shop button on stores the dismissal: button 2 also runs "shop", and
  // button 3 only stores it.
  if (button < kShopButton) return;
  if (button == kShopButton) RunCommand(connection, "shop");
  const auto career = connection.FindComponent<OnlineCareerService>();
  if (!career) return;
  // The write is blocking, so it runs as a career task instead of on the strand.
  career->RunTask(username, [username, api = &career->Api()] {
    api->SetPlayerData(username, std::string(career::kWelcomeMessageSkippedDataKey),
                       std::string(career::kWelcomeMessageSkippedText));
  });
}

}  // namespace vek::server

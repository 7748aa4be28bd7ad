#pragma once
// The online career's part of the sign-in: the profile load and the greeting that follows it. A
// player who never dismissed the greeting sees the "New Player" dialog; a returning one gets the
// blacklist status of the `bl` command.
#include <cstdint>
#include <string>
#include <string_view>

#include "wire/packets/career.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class OnlineCareerService;

// Where the greeting's two link buttons lead.
inline constexpr std::string_view kCommunityInviteAddress = "https://hexwarden.online/community";
inline constexpr std::string_view kSupporterPageAddress = "https://hexwarden.online/supporters";

// The last step of a sign-in with the career on: tells the client the career is on, exempts the
// connection from the packet time-out until the profile has been sent (or failed, or the work
// was dropped) and starts the profile load, which ends in ShowWelcomeDialog.
void BeginCareerSignIn(rivo::DualConnection& connection, OnlineCareerService& career,
                       const std::string& username);

// On the connection's strand: sends the profile, then the greeting or the blacklist status.
void ShowWelcomeDialog(rivo::DualConnection& connection, const std::string& username,
                       const packets::career::ProfileDetails& profile, bool greeting_dismissed);

// The greeting's answer, on the connection's strand.
void OnWelcomeDialogButton(rivo::DualConnection& connection, const std::string& username,
                           std::uint32_t button);

}  // namespace vek::server

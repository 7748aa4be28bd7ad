#pragma once
// The online-players report and the social-account notice.
#include "login/LoginArea.h"
#include "wire/Packet.h"
#include "wire/packets/hsreport.h"
#include "wire/packets/social.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

// Answers with the number of players online and one record per other signed-in player, in list
// order: name, vehicle, name colour and the role's prefix (no administrator prefix here).
rivo::HandlerResult HandleHSReportRequest(rivo::DualConnection& connection,
                                          const Packet<packets::hsreport::HSReportRequest>& packet,
                                          const LoginArea& area);

// Read in full and ignored.
rivo::HandlerResult HandleNotifyAccountLogin(rivo::DualConnection& connection,
                                             const Packet<packets::social::NotifyAccountLogin>& packet);

}  // namespace vek::server

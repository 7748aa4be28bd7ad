#pragma once
// The packet handler of the clients' dialog answers; RegisterChatHandlers registers it.
#include "wire/Packet.h"
#include "wire/packets/ui.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

rivo::HandlerResult HandleDialogResponse(rivo::DualConnection& connection,
                                         const Packet<packets::ui::DialogResponse>& packet);

}  // namespace vek::server

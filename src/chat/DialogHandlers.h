#pragma once
// The packet handler of the clients' dialog answers; RegisterChatHandlers registers it.
#include <memory>

#include "wire/Packet.h"
#include "wire/packets/ui.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

class DialogService;

rivo::HandlerResult HandleDialogResponse(rivo::DualConnection& connection,
                                         const Packet<packets::ui::DialogResponse>& packet,
                                         const std::shared_ptr<DialogService>& dialogs);

}  // namespace vek::server

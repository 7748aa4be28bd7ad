/*
 * Forwards a client's dialog answer, unchanged, to the dialog service.
 */
#include "chat/DialogHandlers.h"

#include "chat/DialogService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

rivo::HandlerResult HandleDialogResponse(rivo::DualConnection& connection,
                                         const Packet<packets::ui::DialogResponse>& packet,
                                         const std::shared_ptr<DialogService>& dialogs) {
  dialogs->ProcessDialogResponse(connection, packet.body);
  // Handled is returned even when the service refuses the answer; the refusal is only logged
  // there.
  return rivo::HandlerResult::Handled;
}

}  // namespace vek::server

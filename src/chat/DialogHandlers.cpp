#include "chat/DialogHandlers.h"

#include "chat/DialogService.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

rivo::HandlerResult HandleDialogResponse(rivo::DualConnection& connection,
                                         const Packet<packets::ui::DialogResponse>& packet) {
  const auto dialogs = connection.GetComponent<DialogService>();
  dialogs->ProcessDialogResponse(connection, packet.body);
  return rivo::HandlerResult::Handled;
}

void RegisterDialogHandlers(rivo::HandlerSystem& handlers) {
  // Any connection: an answer is checked against the dialog's owner, which only a signed-in player
  // can be. The worker pool: the callbacks call the career backend and SQLite.
  handlers.Register<packets::ui::DialogResponse, &HandleDialogResponse>(rivo::kAnyOnWorkerPool);
}

}  // namespace vek::server

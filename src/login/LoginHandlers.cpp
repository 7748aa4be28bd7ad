#include "login/LoginHandlers.h"

#include <stdexcept>

#include "login/HSReportRequestHandler.h"
#include "login/HandshakeRequestHandler.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::server {

void RegisterLoginHandlers(rivo::HandlerSystem& handlers, const LoginArea& area) {
  if (!area.career_sign_in) {
    throw std::invalid_argument("RegisterLoginHandlers: the sign-in needs the career's greeting");
  }
  // A backend-wait place: a sign-in waits on the authentication and roles backends (and briefly on
  // SQLite), and a slow backend must hold neither an I/O thread, so other players' chat and sync go
  // on meanwhile, nor one of the worker pool's few threads, so many addresses sign in side by side.
  handlers.Register<packets::login::HandshakeRequest, &HandleHandshakeRequest>(rivo::kAnyOnBackendWait, area);
  handlers.Register<packets::hsreport::HSReportRequest, &HandleHSReportRequest>(rivo::kSignedInOnStrand,
                                                                                area);
  handlers.Register<packets::social::NotifyAccountLogin, &HandleNotifyAccountLogin>(rivo::kAnyOnStrand);
}

}  // namespace vek::server

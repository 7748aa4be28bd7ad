#pragma once
// The login subsystem's packet handlers.
#include "login/LoginArea.h"

namespace rivo {
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

void RegisterLoginHandlers(rivo::HandlerSystem& handlers, const LoginArea& area);

}  // namespace vek::server

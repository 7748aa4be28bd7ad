#pragma once
// The login subsystem's packet handlers.
namespace rivo {
class HandlerSystem;
}  // namespace rivo

namespace vek::server {

void RegisterLoginHandlers(rivo::HandlerSystem& handlers);

}  // namespace vek::server

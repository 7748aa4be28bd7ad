#include "core/CoreServer.h"

namespace vek::server {

// The accept loop is not built yet: the server returns right after start-up, and main then
// takes it down (which saves the configuration).
void CoreServer::RunLoop() {}

}  // namespace vek::server

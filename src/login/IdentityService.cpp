#include "login/IdentityService.h"

namespace vek::server {

IdentityService::IdentityService(const IdentityConfig& identity)
    : database_path_(identity.relationshipDbPath) {}

}  // namespace vek::server

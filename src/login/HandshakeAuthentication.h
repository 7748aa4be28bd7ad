#pragma once
// The authentication steps of the handshake: the credentials by the configured road, then the
// administrator rights.
#include <optional>
#include <string>

#include "login/RefuseHandshake.h"

namespace vek::server {

struct HandshakeContext;

// Nothing when the client may go on, else the refusal (a wrong password's on the guesses' road).
// Grants RCON rights to an account the backend verified at administrator level or listed in the
// administrators file; without an authentication backend nobody's name is verified, so neither
// grants anything then.
std::optional<HandshakeRefusal> AuthenticateHandshake(const HandshakeContext& context);

// Gives the connection administrator (RCON) rights; the handshake is the only caller.
void GrantRconAccess(const HandshakeContext& context);

}  // namespace vek::server

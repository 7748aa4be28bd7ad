#pragma once
// The sign-in: the first packet of a client decides whether its connection becomes a signed-in
// player. Runs on a backend-wait place: it waits on the authentication and roles backends (and
// briefly on SQLite), and the connection reads no further frame until it has finished.
#include "login/LoginArea.h"
#include "wire/Packet.h"
#include "wire/packets/login.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

// Checks the client version, authenticates, grants administrator rights, refuses a name already
// online and banned identities, records the identity, fetches the role and applies the connect
// restrictions; then answers, signs the player in and announces it. A refusal goes through
// RefuseHandshake. A connection that has signed in already is closed as mishandled: a second
// sign-in would keep the first name's rights and shed its mutes. A connection ended meanwhile by
// another road is not announced and gets nothing more.
rivo::HandlerResult HandleHandshakeRequest(rivo::DualConnection& connection,
                                           const Packet<packets::login::HandshakeRequest>& packet,
                                           const LoginArea& area);

}  // namespace vek::server

/*
 * Refuses one handshake in a set order. It queues HandshakeRefused first, then logs the refusal
 * against the address's budget for its road, and only then disconnects the player, so the reason
 * goes out before the connection ends.
 */
#include "login/RefuseHandshake.h"

#include <string>

#include <spdlog/logger.h>

#include "core/PlayerService.h"
#include "wire/rivo/DualConnection.h"

namespace vek::server {

rivo::HandlerResult RefuseHandshake(const HandshakeContext& context, std::string_view reason,
                                    RefusalRoad road) {
  context.connection.Send(Packet<packets::login::HandshakeRefused>({std::string(reason)}, 0));
  // Each road has its own budget, so a flood of wrong passwords cannot use up the lines that would
  // record a ban or a handshake refusal.
  AddressLogBudget& lines = road == RefusalRoad::Guess ? *context.area.guess_lines
                            : road == RefusalRoad::Ban ? *context.area.banned_lines
                                                       : *context.area.handshake_lines;
  lines.Log(*context.area.logger, spdlog::level::info, context.ip_text,
            "Refused handshake for player '{}':{} - '{}'", context.request.username, context.ip_text, reason);
  return context.area.players->DisconnectPlayer(context.connection, reason, reason);
}

}  // namespace vek::server

#pragma once
// What every step of one handshake works with, and the one road by which a handshake refuses.
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <spdlog/fwd.h>

#include "core/AddressLogBudget.h"
#include "login/LoginArea.h"
#include "wire/Packet.h"
#include "wire/packets/login.h"
#include "wire/rivo/HandlerResult.h"

namespace rivo {
class DualConnection;
}  // namespace rivo

namespace vek::server {

struct HandshakeContext {
  const LoginArea& area;
  rivo::DualConnection& connection;
  const packets::login::HandshakeRequest& request;
  // The peer address without its port.
  std::string ip_text;

  // A line of the handshake's own refusals and requests, which one address can repeat at will.
  template <class... Args>
  void LogBudgeted(spdlog::level::level_enum level, fmt::format_string<Args...> format,
                   Args&&... args) const {
    area.handshake_lines->Log(*area.logger, level, ip_text, format, std::forward<Args>(args)...);
  }
  // A line of a refused ban, which no limiter holds back: a road of its own, so that it never
  // takes the wrong passwords' lines.
  template <class... Args>
  void LogBanned(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
    area.banned_lines->Log(*area.logger, level, ip_text, format, std::forward<Args>(args)...);
  }
  // A line of a sign-in let through, which one address can repeat as often as it may sign in.
  template <class... Args>
  void LogSignIn(spdlog::level::level_enum level, fmt::format_string<Args...> format, Args&&... args) const {
    area.sign_in_lines->Log(*area.logger, level, ip_text, format, std::forward<Args>(args)...);
  }
};

// The log road of a refusal's line: a wrong password takes the guesses' own, a refused ban the
// bans' own.
enum class RefusalRoad { Handshake, Guess, Ban };

struct HandshakeRefusal {
  std::string reason;
  RefusalRoad road = RefusalRoad::Handshake;
};

// Sends HandshakeRefused with the reason, logs the refusal on its road and ends the connection
// (after the refusal has been written). Returns Mishandled, so that the dispatcher reads no more
// from it.
rivo::HandlerResult RefuseHandshake(const HandshakeContext& context, std::string_view reason,
                                    RefusalRoad road = RefusalRoad::Handshake);

}  // namespace vek::server

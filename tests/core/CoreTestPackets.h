#pragma once
// Packets and handlers that exist only in this test program, on type numbers the protocol does
// not use. They let a test client sign a connection in, mark it, and make its handler fail, so
// that the server's connection life cycle can be driven over real sockets.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "wire/PacketType.h"
#include "wire/Record.h"
#include "wire/Vec.h"

namespace rivo {
class DualConnection;
class HandlerSystem;
}  // namespace rivo

namespace vek::server {
class Clock;
class PlayerService;
}  // namespace vek::server

namespace vek::test {

inline constexpr std::string_view kTestHandlerFailed = "test handler failed";

// Answered with Welcome; exempt marks the connection with DisableTimeoutsComponent.
struct Hello {
  std::uint8_t exempt = 0;
  static constexpr auto packet_type = static_cast<PacketType>(220);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Hello";
  static constexpr auto fields() { return quorvex::fields(quorvex::field("exempt", &Hello::exempt)); }
};

// Sent by the server only: the connection's id.
struct Welcome {
  std::uint32_t connection_id = 0;
  static constexpr auto packet_type = static_cast<PacketType>(221);
  static constexpr Direction direction = Direction::FromServer;
  static constexpr std::string_view type_name = "test::Welcome";
  static constexpr auto fields() {
    return quorvex::fields(quorvex::field("connection_id", &Welcome::connection_id));
  }
};

// Signs the connection in as a player with this name (as the handshake would), optionally with a
// role and in a lobby; answered with Welcome.
struct SignIn {
  std::string name;
  std::uint8_t has_role = 0;
  std::string fe_name;
  std::uint8_t show_fe_name = 0;
  lm::Vec4 color;
  std::uint8_t in_lobby = 0;
  static constexpr auto packet_type = static_cast<PacketType>(222);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::SignIn";
  static constexpr auto fields() {
    using quorvex::field;
    return quorvex::fields(field("name", &SignIn::name), field("has_role", &SignIn::has_role),
                           field("fe_name", &SignIn::fe_name), field("show_fe_name", &SignIn::show_fe_name),
                           field("color", &SignIn::color), field("in_lobby", &SignIn::in_lobby));
  }
};

// Its handler returns Mishandled.
struct Mishandle {
  static constexpr auto packet_type = static_cast<PacketType>(223);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Mishandle";
  static constexpr auto fields() { return quorvex::fields(); }
};

// Its handler throws kTestHandlerFailed.
struct Throw {
  static constexpr auto packet_type = static_cast<PacketType>(224);
  static constexpr Direction direction = Direction::FromClient;
  static constexpr std::string_view type_name = "test::Throw";
  static constexpr auto fields() { return quorvex::fields(); }
};

// No handler is registered for this type.
inline constexpr auto kUnhandledType = static_cast<PacketType>(225);

// Where SignIn makes its player: the server's clock, for its time of sign-in, and its player
// service, which the handlers are registered before.
struct SignInPlace {
  std::shared_ptr<const server::Clock> clock;
  std::function<server::PlayerService*()> players;
};

// Registers the handlers of Hello, SignIn, Mishandle and Throw, for any connection.
void RegisterCoreTestHandlers(rivo::HandlerSystem& handlers, SignInPlace place);

// The server-side connection that sent Hello or SignIn with this id; null once it is gone.
std::shared_ptr<rivo::DualConnection> ServerConnection(std::uint32_t id);
// How many connection objects that sent Hello or SignIn still exist.
std::size_t LiveServerConnections();
void ForgetServerConnections();

}  // namespace vek::test

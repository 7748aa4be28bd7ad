/*
 * Registers the handlers of the test-only packets and keeps, for the whole process, a map from
 * connection id to the server connection that sent Hello or SignIn. Each handler records its
 * connection as a weak pointer, so tests can later look a connection up, count those still alive,
 * or clear the map, without the map keeping any connection alive. SignIn also adds the player to
 * the player service that the place's getter returns, and can give it a role and a lobby. One
 * mutex serialises every access to the map.
 */
#include "core/CoreTestPackets.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "core/Clock.h"
#include "core/NetworkService.h"
#include "core/PlayerService.h"
#include "core/components/DisableTimeoutsComponent.h"
#include "core/components/RoleInfoComponent.h"
#include "core/components/SignedPlayer.h"
#include "racing/GameLobby.h"
#include "wire/Packet.h"
#include "wire/rivo/DualConnection.h"
#include "wire/rivo/HandlerSystem.h"

namespace vek::test {

namespace {

// Guards seen. The lock is taken by Remember and by all three of the public lookups below.
std::mutex seen_mutex;
// Weak pointers, so an entry never extends a connection's life. Entries of gone connections stay
// here, expired, until ForgetServerConnections clears the map.
std::map<std::uint32_t, std::weak_ptr<rivo::DualConnection>> seen;

void Remember(rivo::DualConnection& connection) {
  std::lock_guard lock(seen_mutex);
  // Overwrites any earlier entry under the same id, so the map holds only the latest connection
  // for each id.
  seen[connection.ConnectionId()] = connection.weak_from_this();
}

rivo::HandlerResult OnHello(rivo::DualConnection& connection, const Packet<Hello>& packet) {
  Remember(connection);
  // Any nonzero byte counts as exempt, not only 1.
  if (packet.body.exempt != 0) connection.AddComponent<server::components::DisableTimeoutsComponent>();
  connection.Send(Packet<Welcome>({connection.ConnectionId()}));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult OnSignIn(rivo::DualConnection& connection, const Packet<SignIn>& packet,
                             const SignInPlace& place) {
  Remember(connection);
  const SignIn& in = packet.body;
  if (in.has_role != 0) {
    server::RoleDefinition role;
    role.role = "Tester";
    role.fe_name = in.fe_name;
    role.show_fe_name = in.show_fe_name != 0;
    role.color = in.color;
    connection.AddComponent<server::components::RoleInfoComponent>(role);
  }
  // players() is called only when the packet is handled, not at registration, so the service may
  // be made after the handlers are registered.
  place.players()->AddPlayer(connection, in.name, place.clock->WallTicks());
  // Nobody is told of this stand-in's arrival, yet it counts as told: its departure is announced
  // as a real player's is.
  connection.GetComponent<server::components::SignedPlayer>()->WithJoinBroadcast(
      [](bool& join_broadcast_sent) { join_broadcast_sent = true; });
  // Like has_role, any nonzero byte asks for a lobby.
  if (in.in_lobby != 0) {
    connection.GetComponent<server::components::SignedPlayer>()->SetCurrentLobby(
        std::make_shared<server::GameLobby>(1, "test_race", nullptr,
                                            std::make_shared<server::NetworkService>(), place.clock));
  }
  connection.Send(Packet<Welcome>({connection.ConnectionId()}));
  return rivo::HandlerResult::Handled;
}

rivo::HandlerResult OnMishandle(rivo::DualConnection&, const Packet<Mishandle>&) {
  return rivo::HandlerResult::Mishandled;
}

rivo::HandlerResult OnThrow(rivo::DualConnection&, const Packet<Throw>&) {
  // The message is kTestHandlerFailed, so a test can match the failure by its text.
  throw std::runtime_error(std::string(kTestHandlerFailed));
}

}  // namespace

void RegisterCoreTestHandlers(rivo::HandlerSystem& handlers, SignInPlace place) {
  handlers.Register<Hello, &OnHello>(rivo::kAnyOnStrand);
  handlers.Register<SignIn, &OnSignIn>(rivo::kAnyOnStrand, std::move(place));
  handlers.Register<Mishandle, &OnMishandle>(rivo::kAnyOnStrand);
  handlers.Register<Throw, &OnThrow>(rivo::kAnyOnStrand);
}

// Null both for an id never seen and for one whose connection has since been destroyed.
std::shared_ptr<rivo::DualConnection> ServerConnection(std::uint32_t id) {
  std::lock_guard lock(seen_mutex);
  const auto it = seen.find(id);
  return it == seen.end() ? nullptr : it->second.lock();
}

std::size_t LiveServerConnections() {
  std::lock_guard lock(seen_mutex);
  std::size_t live = 0;
  // Expired entries are skipped but left in the map, so this counts live connections, not entries.
  for (const auto& [id, weak] : seen) live += weak.expired() ? 0 : 1;
  return live;
}

void ForgetServerConnections() {
  std::lock_guard lock(seen_mutex);
  seen.clear();
}

}  // namespace vek::test
